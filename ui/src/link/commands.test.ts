import { describe, expect, it } from "vitest";
import { sendBrake, sendProfileCommand, stopAllMotion } from "./commands";
import { FakeSocket } from "./testSupport";

function connected(): FakeSocket {
  const socket = new FakeSocket();
  socket.connected = true;
  return socket;
}

describe("sendProfileCommand", () => {
  it.each([
    ["with a value", ["p", true, 40], { profile_id: "p", enabled: true, value: 40 }],
    ["with value 0", ["p", true, 0], { profile_id: "p", enabled: true, value: 0 }],
    ["without a value key", ["p", false], { profile_id: "p", enabled: false }],
  ] as const)("sends %s", (_name, [id, enabled, value], payload) => {
    const socket = connected();
    sendProfileCommand(socket, id, enabled, value);
    expect(socket.sent).toEqual([{ event: "profile_command", args: [payload] }]);
    expect(Object.keys(socket.sent[0]?.args[0] as object)).toEqual(Object.keys(payload));
  });

  it.each([
    ["an empty id", connected(), ""],
    ["a missing id", connected(), undefined],
    ["a disconnected socket", new FakeSocket(), "p"],
  ])("sends nothing for %s", (_name, socket, id) => {
    sendProfileCommand(socket, id, true);
    expect(socket.sent).toEqual([]);
  });

  it("sends nothing without a socket", () => {
    expect(() => sendProfileCommand(null, "p", true)).not.toThrow();
  });
});

describe("stopAllMotion and sendBrake", () => {
  const bindings = {
    "motion.right": "drive-r",
    "motion.forward": "drive-f",
    "motion.left": "",
    "motion.brake": "brake",
  };

  it("stops the bound directions in the order Up, Down, Left, Right", () => {
    const socket = connected();
    stopAllMotion(socket, bindings);
    expect(socket.sent.map((s) => s.args[0])).toEqual([
      { profile_id: "drive-f", enabled: false },
      { profile_id: "drive-r", enabled: false },
    ]);
  });

  it("sends the brake's profile", () => {
    const socket = connected();
    sendBrake(socket, bindings, true);
    sendBrake(socket, {}, false);
    expect(socket.sent.map((s) => s.args[0])).toEqual([{ profile_id: "brake", enabled: true }]);
  });
});
