import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { expectConsole } from "../../test/console";
import { flush, installFakeShell, type FakeShell } from "../../test/fakeShell";
import { forgetLimitReports } from "../foundation/intakeLimits";
import { workerHubQueue } from "./hubQueue";
import { hubTransports, NativeWebSocketTransport } from "./hubTransport";
import { NativeWebSocket } from "./nativeHubSocket";

const url = "ws://127.0.0.1:47812/socket.io/?EIO=4&transport=websocket";
const EVENT = "hub-socket://event";

/** Everything the engine's transport would see of the socket, in order. */
function watch(socket: NativeWebSocket): string[] {
  const seen: string[] = [];
  socket.onopen = () => seen.push("open");
  socket.onmessage = (event) => {
    const { data } = event as { data: unknown };
    seen.push(
      typeof data === "string"
        ? `text ${data}`
        : `bytes ${[...new Uint8Array(data as ArrayBuffer)].join(",")}`,
    );
  };
  socket.onerror = () => seen.push("error");
  socket.onclose = (event) => {
    const { code, reason, wasClean } = event as { code: number; reason: string; wasClean: boolean };
    seen.push(`close ${code} ${reason} ${wasClean}`);
  };
  return seen;
}

describe("NativeWebSocket", () => {
  let shell: FakeShell;
  let nextSocket = 1;
  beforeEach(() => {
    forgetLimitReports();
    shell = installFakeShell();
    shell.answerWith((request) => {
      if (request.cmd === "plugin:hub-socket|open")
        return { ok: true, value: { socket: nextSocket++ } };
      if (request.cmd.startsWith("plugin:hub-socket|")) return { ok: true, value: null };
      return undefined;
    });
  });
  afterEach(() => {
    // Every socket of the case closes, so that none stays in the page's queue for the next.
    for (let id = 1; id < nextSocket + 8; id += 1) {
      shell.emit(EVENT, { socket: id, type: "close", code: 1006, reason: "", wasClean: false });
    }
    shell.uninstall();
  });

  it("opens the address through the shell and hands its events on in order, nothing after the close", async () => {
    const socket = new NativeWebSocket(url);
    const seen = watch(socket);
    await flush();
    const id = nextSocket - 1;
    expect(shell.requests[0]).toMatchObject({ cmd: "plugin:hub-socket|open", args: { url } });
    shell.emit(EVENT, { socket: id + 100, type: "open" });
    shell.emit(EVENT, { socket: id, type: "open" });
    shell.emit(EVENT, { socket: id, type: "message", data: "40", binary: false });
    shell.emit(EVENT, { socket: id, type: "message", data: "AAH/", binary: true });
    shell.emit(EVENT, { socket: id, type: "close", code: 1000, reason: "", wasClean: true });
    shell.emit(EVENT, { socket: id, type: "message", data: "late", binary: false });
    expect(seen).toEqual(["open", "text 40", "bytes 0,1,255", "close 1000  true"]);
  });

  it("keeps the events that come before the shell's answer names the socket", async () => {
    shell.answerWith(() => undefined);
    const socket = new NativeWebSocket(url);
    const seen = watch(socket);
    shell.emit(EVENT, { socket: 7, type: "open" });
    shell.emit(EVENT, { socket: 8, type: "open" });
    shell.emit(EVENT, { socket: 7, type: "message", data: "40", binary: false });
    expect(seen).toEqual([]);
    const open = shell.requests[0];
    if (open === undefined) throw new Error("no open request");
    shell.resolve(open.id, { socket: 7 });
    await flush();
    expect(seen).toEqual(["open", "text 40"]);
  });

  it("ends a socket as lost when more events came before its name than are kept", async () => {
    shell.answerWith(() => undefined);
    const socket = new NativeWebSocket(url);
    const seen = watch(socket);
    shell.emit(EVENT, { socket: 7, type: "open" });
    for (let n = 0; n < 300; n += 1)
      shell.emit(EVENT, { socket: 7, type: "message", data: `m${n}`, binary: false });
    const open = shell.requests[0];
    if (open === undefined) throw new Error("no open request");
    shell.resolve(open.id, { socket: 7 });
    await flush();
    // What was kept is handed on, and then the socket ends rather than go on with a hole.
    expect(seen.at(-2)).toBe("error");
    expect(seen.at(-1)).toBe("close 1006  false");
    expect(seen.filter((s) => s.startsWith("text")).length).toBeLessThan(300);
    expect(shell.requests.some((r) => r.cmd === "plugin:hub-socket|close")).toBe(true);
  });

  it.each([
    { what: "a text", data: "42", sent: { data: "42", binary: false } },
    { what: "a buffer", data: new Uint8Array([1, 2]).buffer, sent: { data: "AQI=", binary: true } },
    {
      what: "a view",
      data: new Uint8Array([9, 1, 2, 9]).subarray(1, 3),
      sent: { data: "AQI=", binary: true },
    },
  ])("sends $what once open, and refuses to send before", async ({ data, sent }) => {
    const socket = new NativeWebSocket(url);
    await flush();
    const id = nextSocket - 1;
    expect(() => socket.send(data)).toThrow("not open");
    shell.emit(EVENT, { socket: id, type: "open" });
    socket.send(data);
    expect(shell.requests.at(-1)).toMatchObject({
      cmd: "plugin:hub-socket|send",
      args: { socket: id, ...sent },
    });
    socket.close();
    socket.close();
    expect(shell.requests.filter((r) => r.cmd === "plugin:hub-socket|close")).toHaveLength(1);
  });

  it("reports a message too big once and closes with its code on every socket", async () => {
    expectConsole("warn", "robot hub message");
    for (let round = 0; round < 2; round += 1) {
      const socket = new NativeWebSocket(url);
      const seen = watch(socket);
      await flush();
      const id = nextSocket - 1;
      shell.emit(EVENT, { socket: id, type: "open" });
      shell.emit(EVENT, {
        socket: id,
        type: "close",
        code: 1009,
        reason: "message too big",
        wasClean: false,
      });
      expect(seen).toEqual(["open", "error", "close 1009 message too big false"]);
    }
  });

  it("reports an address the shell refuses as a socket that failed and closed", async () => {
    shell.answerWith(() => ({ ok: false, error: "hub socket refused: not the hub's origin" }));
    const socket = new NativeWebSocket("ws://elsewhere.test/");
    const seen = watch(socket);
    await flush();
    expect(seen).toEqual(["error", "close 1006  false"]);
  });

  it("counts its messages in the page's queue while open and no longer once closed", async () => {
    const socket = new NativeWebSocket(url);
    await flush();
    const id = nextSocket - 1;
    shell.emit(EVENT, { socket: id, type: "open" });
    let during: number | null = null;
    socket.onmessage = () => (during = workerHubQueue.arrival());
    shell.emit(EVENT, { socket: id, type: "message", data: "40", binary: false });
    expect(during).not.toBeNull();
    await flush();
    expect(workerHubQueue.arrival()).toBeNull();
    const read = workerHubQueue.read();
    expect(read).not.toBeNull();
    await read;
    expect(shell.requests.some((r) => r.cmd === "plugin:hub-socket|read")).toBe(true);
    shell.emit(EVENT, { socket: id, type: "close", code: 1006, reason: "", wasClean: false });
    expect(workerHubQueue.read()).toBeNull();
  });

  it("is the WebSocket transport the link uses inside the shell", () => {
    expect(hubTransports(["websocket"])).toEqual([NativeWebSocketTransport, expect.anything()]);
  });
});
