import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { inShell, listen, listenRtc, type RtcEvent } from "./index";

describe("listen inside the shell", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it("delivers the payloads of the named event only, in order", () => {
    const seen: unknown[] = [];
    const stop = listen<unknown>("deep-link", (payload) => seen.push(payload));
    shell.emit("deep-link", { url: "quorvane://a" });
    shell.emit("other", "not for us");
    shell.emit("deep-link", null);
    shell.emit("deep-link", [1, 2]);
    stop();
    expect(seen).toEqual([{ url: "quorvane://a" }, null, [1, 2]]);
  });

  it("stops delivering after unlisten, and a second unlisten does nothing", () => {
    const seen: string[] = [];
    const handler = (payload: string) => seen.push(payload);
    const stopFirst = listen("tick", handler);
    const stopSecond = listen("tick", handler);
    shell.emit("tick", "both");
    stopFirst();
    stopFirst();
    shell.emit("tick", "second only");
    stopSecond();
    shell.emit("tick", "none");
    expect(seen).toEqual(["both", "both", "second only"]);
  });

  it.each([
    ["an object detail", { event: "tick", payload: 1 }],
    // An array of one string turns into that string when coerced.
    ["a detail that only coerces to JSON", [JSON.stringify({ event: "tick", payload: 1 })]],
    ["malformed JSON", '{"event":"tick",'],
    ["JSON that is not an object", '["tick", 1]'],
    ["an event name that is not text", JSON.stringify({ event: 5, payload: 1 })],
    ["no event name", JSON.stringify({ payload: 1 })],
  ])("ignores an event with %s", (_name, detail) => {
    const seen: unknown[] = [];
    const stop = listen("tick", (payload) => seen.push(payload));
    shell.emitRaw(detail);
    stop();
    expect(seen).toEqual([]);
  });
});

describe("received media inside the shell", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  const unit = (bytes: number[], fields: Record<string, unknown> = {}) => ({
    pc: 3,
    transceiver: 1,
    type: "video",
    key: true,
    timestamp: 40000,
    data: Uint8Array.from(bytes).buffer,
    ...fields,
  });
  const seenAs = (event: RtcEvent) =>
    event.data instanceof Uint8Array ? [event.type, [...event.data]] : [event.type];

  it("arrives among the peer events in the order sent, as bytes", () => {
    const seen: RtcEvent[] = [];
    const stop = listenRtc((event) => seen.push(event));
    shell.emit("rtc://event", { pc: 3, type: "track", transceiver: 1, kind: "video" });
    shell.emitMedia(unit([0, 0, 1, 0x65]));
    shell.emit("rtc://event", { pc: 3, type: "state", connectionState: "connected" });
    shell.emitMedia(unit([0xd5], { type: "audio", transceiver: 2, key: false, timestamp: 0 }));
    stop();
    shell.emitMedia(unit([1]));
    shell.emit("rtc://event", { pc: 3, type: "state" });
    expect(seen.map(seenAs)).toEqual([
      ["track"],
      ["video", [0, 0, 1, 0x65]],
      ["state"],
      ["audio", [0xd5]],
    ]);
    expect(seen[1]).toMatchObject({ pc: 3, transceiver: 1, key: true, timestamp: 40000 });
    expect(seen[3]).toMatchObject({ pc: 3, transceiver: 2, key: false });
  });

  it("arrives as base64 events where the shell cannot send bytes, in order with the bytes", () => {
    // Until the page's extension has announced itself, and for good without
    // one, units come as events; then bytes follow.
    const seen: RtcEvent[] = [];
    const stop = listenRtc((event) => seen.push(event));
    const fields = { pc: 3, transceiver: 1, type: "video", key: true, timestamp: 40000 };
    shell.emit("rtc://event", { ...fields, data: btoa("\x00\x00\x01\x65\xff") });
    shell.emit("rtc://event", { ...fields, type: "audio", key: undefined, data: btoa("\xd5") });
    shell.emit("rtc://event", { ...fields, data: "not base64!" });
    shell.emit("rtc://event", { ...fields, data: [1, 2] });
    shell.emit("rtc://event", { ...fields, type: "audio", data: null });
    shell.emitMedia(unit([7]));
    stop();
    expect(seen.map(seenAs)).toEqual([
      ["video", [0, 0, 1, 0x65, 0xff]],
      ["audio", [0xd5]],
      ["video", [7]],
    ]);
    expect(seen[0]).toMatchObject({ pc: 3, transceiver: 1, key: true, timestamp: 40000 });
  });

  it.each([
    ["no detail", null],
    ["a JSON text", JSON.stringify(unit([1]))],
    ["bytes as an array", { ...unit([1]), data: [1] }],
    ["bytes as a typed array", { ...unit([1]), data: Uint8Array.of(1) }],
    ["another kind of media", unit([1], { type: "data" })],
    ["no peer", unit([1], { pc: "3" })],
    ["no transceiver", unit([1], { transceiver: undefined })],
    ["a key flag that is not a boolean", unit([1], { key: 1 })],
    ["a timestamp that is not a number", unit([1], { timestamp: "0" })],
  ])("ignores media with %s", (_name, detail) => {
    const seen: RtcEvent[] = [];
    const stop = listenRtc((event) => seen.push(event));
    shell.emitMedia(detail);
    stop();
    expect(seen).toEqual([]);
  });
});

describe("outside the shell", () => {
  it("reports no shell, and listen accepts handlers that never fire", () => {
    expect(inShell()).toBe(false);
    const seen: unknown[] = [];
    const stop = listen("tick", (payload) => seen.push(payload));
    document.dispatchEvent(
      new CustomEvent("quorvane:event", { detail: JSON.stringify({ event: "tick", payload: 1 }) }),
    );
    stop();
    stop();
    expect(seen).toEqual([]);
  });

  it("detects the shell from its global", () => {
    const shell = installFakeShell();
    try {
      expect(inShell()).toBe(true);
    } finally {
      shell.uninstall();
    }
    expect(inShell()).toBe(false);
  });
});
