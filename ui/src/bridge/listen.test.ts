import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { inShell, listen } from "./index";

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
