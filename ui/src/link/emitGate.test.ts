import { describe, expect, it } from "vitest";
import { canEmit, EmitGate, isGatedEvent } from "./emitGate";
import { FakeSocket } from "./testSupport";

function fixture(allowed = true) {
  const socket = new FakeSocket();
  socket.connected = true;
  const state = { allowed };
  const gate = new EmitGate(socket, () => state.allowed);
  return { socket, state, gate };
}

describe("isGatedEvent", () => {
  it.each([
    ["profile_command", true],
    ["wendrell_command", true],
    ["control_command", true],
    ["video:open", true],
    ["video:signal", true],
    ["audio:volume", true],
    ["observer:watch", true],
    ["observer:signal", true],
    ["calvorn:scan", true],
    ["auth_wendrell", false],
    ["time:sync", false],
    ["video:discover", false],
    ["video:close", false],
    ["observer:unwatch", false],
    ["observer:close", false],
    ["ble_roster", false],
  ])("%s: %s", (event, gated) => {
    expect(isGatedEvent(event)).toBe(gated);
  });
});

describe("EmitGate", () => {
  it("drops gated events the predicate refuses, silently, and passes the others", () => {
    const { socket } = fixture(false);
    expect(socket.emit("profile_command", { profile_id: "a", enabled: true })).toBe(socket);
    socket.emit("calvorn:scan");
    socket.emit("video:discover");
    expect(socket.sent.map((s) => s.event)).toEqual(["video:discover"]);
  });

  it("drops gated events while the socket is not connected, whatever the predicate says", () => {
    const { socket } = fixture(true);
    socket.connected = false;
    socket.emit("profile_command", { profile_id: "a", enabled: true });
    socket.emit("auth_wendrell", { tessirod_id: "T" });
    expect(socket.sent.map((s) => s.event)).toEqual(["auth_wendrell"]);
  });

  it("switches off the profiles that passing commands left on, oldest first", () => {
    const { socket, gate, state } = fixture();
    socket.emit("profile_command", { profile_id: "b", enabled: true });
    socket.emit("profile_command", { profile_id: "a" });
    socket.emit("profile_command", { profile_id: "c", enabled: true, value: 4 });
    socket.emit("profile_command", { profile_id: "c", enabled: false });
    socket.emit("profile_command", { profile_id: "", enabled: true });
    state.allowed = false;
    // Refused, so the gate does not count "d" as switched on.
    socket.emit("profile_command", { profile_id: "d", enabled: true });
    state.allowed = true;
    socket.takeSent();
    gate.stopActivatedProfiles();
    expect(socket.takeSent().map((s) => s.args[0])).toEqual([
      { profile_id: "b", enabled: false },
      { profile_id: "a", enabled: false },
    ]);
    gate.stopActivatedProfiles();
    expect(socket.sent).toEqual([]);
  });

  it("forgets a profile only once its stop has left", () => {
    const { socket, gate, state } = fixture();
    socket.emit("profile_command", { profile_id: "a", enabled: true });
    socket.emit("profile_command", { profile_id: "b", enabled: true });
    socket.takeSent();
    socket.connected = false;
    gate.stopActivatedProfiles();
    socket.connected = true;
    state.allowed = false;
    gate.stopActivatedProfiles();
    expect(socket.sent).toEqual([]);
    state.allowed = true;
    gate.stopActivatedProfiles();
    expect(socket.takeSent().map((s) => s.args[0])).toEqual([
      { profile_id: "a", enabled: false },
      { profile_id: "b", enabled: false },
    ]);
    gate.stopActivatedProfiles();
    expect(socket.sent).toEqual([]);
  });

  it("clear forgets without sending", () => {
    const { socket, gate } = fixture();
    socket.emit("profile_command", { profile_id: "a", enabled: true });
    socket.takeSent();
    gate.clear();
    gate.stopActivatedProfiles();
    expect(socket.sent).toEqual([]);
  });

  it("dispose restores the socket's own emit and unregisters the predicate", () => {
    const { socket, gate } = fixture(false);
    expect(Object.hasOwn(socket, "emit")).toBe(true);
    gate.dispose();
    expect(Object.hasOwn(socket, "emit")).toBe(false);
    expect(canEmit(socket, "profile_command")).toBe(false);
    socket.emit("profile_command", { profile_id: "a" });
    expect(socket.sent).toHaveLength(1);
  });
});

describe("canEmit", () => {
  it("asks the socket's predicate while connected", () => {
    const { socket, state } = fixture();
    expect(canEmit(socket, "profile_command")).toBe(true);
    state.allowed = false;
    expect(canEmit(socket, "profile_command")).toBe(false);
    state.allowed = true;
    socket.connected = false;
    expect(canEmit(socket, "profile_command")).toBe(false);
  });

  it("answers false for a socket without a gate, or none", () => {
    const socket = new FakeSocket();
    socket.connected = true;
    expect(canEmit(socket, "profile_command")).toBe(false);
    expect(canEmit(null, "profile_command")).toBe(false);
  });
});
