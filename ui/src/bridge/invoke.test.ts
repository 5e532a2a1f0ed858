import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flush, installFakeShell, track, type FakeShell } from "../../test/fakeShell";
import { errorText, invoke, NOT_IN_SHELL } from "./index";

describe("invoke inside the shell", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it("sends the command and its arguments with a fresh integer id", async () => {
    shell.answerWith(() => ({ ok: true, value: null }));
    await invoke("first", { a: 1, nested: { b: [true, "x"] } });
    await invoke("second");
    const [first, second] = shell.requests;
    expect(first).toMatchObject({ cmd: "first", args: { a: 1, nested: { b: [true, "x"] } } });
    expect(second).toMatchObject({ cmd: "second", args: {} });
    expect(Number.isInteger(first?.id)).toBe(true);
    expect(second?.id).toBeGreaterThan(first?.id ?? Infinity);
  });

  it.each([
    ["an object", { robots: [{ id: "r1" }] }],
    ["null", null],
    ["zero", 0],
    ["false", false],
    ["an empty string", ""],
    ["a list", [1, 2, 3]],
  ])("resolves with %s", async (_name, value) => {
    shell.answerWith(() => ({ ok: true, value }));
    await expect(invoke("get")).resolves.toEqual(value);
  });

  it("rejects with the shell's error text itself, not an Error", async () => {
    shell.answerWith(() => ({ ok: false, error: "Command exit_app not allowed" }));
    const failure: unknown = await invoke("exit_app").then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(failure).toBe("Command exit_app not allowed");
    expect(errorText(failure)).toBe("Command exit_app not allowed");
  });

  it("matches replies that arrive out of order to their own calls", async () => {
    const calls = ["a", "b", "c"].map((cmd) => invoke<string>(cmd));
    const [a, b, c] = shell.requests;
    if (a === undefined || b === undefined || c === undefined) throw new Error("missing requests");
    shell.resolve(c.id, "for c");
    shell.reject(a.id, "a failed");
    shell.resolve(b.id, "for b");
    const outcomes = await Promise.allSettled(calls);
    expect(outcomes).toEqual([
      { status: "rejected", reason: "a failed" },
      { status: "fulfilled", value: "for b" },
      { status: "fulfilled", value: "for c" },
    ]);
  });

  it("settles each call once: a repeated reply changes nothing", async () => {
    const call = invoke("once");
    const id = shell.requests[0]?.id ?? -1;
    shell.resolve(id, "first");
    shell.reject(id, "second");
    shell.resolve(id, "third");
    await expect(call).resolves.toBe("first");
  });

  it.each([
    ["an object detail", (id: number) => ({ id, ok: true, value: "junk" })],
    // An array of one string turns into that string when coerced.
    ["a detail that only coerces to JSON", (id: number) => [JSON.stringify({ id, ok: true })]],
    ["malformed JSON", (id: number) => `{"id":${id},"ok":true,`],
    ["JSON that is not an object", () => "[1,true]"],
    ["JSON null", () => "null"],
    ["an unknown id", (id: number) => JSON.stringify({ id: id + 1000, ok: true, value: "junk" })],
    ["an id that is a string", (id: number) => JSON.stringify({ id: String(id), ok: true })],
    ["an id that is not an integer", (id: number) => JSON.stringify({ id: id + 0.5, ok: true })],
    ["no ok flag", (id: number) => JSON.stringify({ id, value: "junk" })],
    ["an ok flag that is not a boolean", (id: number) => JSON.stringify({ id, ok: "true" })],
    ["a failure without an error text", (id: number) => JSON.stringify({ id, ok: false })],
    [
      "a failure whose error is not text",
      (id: number) => JSON.stringify({ id, ok: false, error: 7 }),
    ],
  ])("ignores a reply with %s", async (_name, junk) => {
    const call = invoke("wait");
    const progress = track(call);
    const id = shell.requests[0]?.id ?? -1;
    shell.replyRaw(junk(id));
    await flush();
    expect(progress.settled()).toBe(false);
    shell.resolve(id, "real");
    await expect(call).resolves.toBe("real");
  });

  it("rejects arguments that cannot be sent and sends nothing", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const failure: unknown = await invoke("send", { cyclic }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    expect(errorText(failure)).toMatch(/circular/i);
    expect(shell.requests).toEqual([]);
  });
});

describe("invoke outside the shell", () => {
  it("rejects with the not-in-shell text and sends nothing", async () => {
    const sent: Event[] = [];
    const record = (event: Event) => sent.push(event);
    document.addEventListener("quorvane:invoke", record);
    try {
      await expect(invoke("exit_app")).rejects.toBe(NOT_IN_SHELL);
      expect(NOT_IN_SHELL).toBe("Not running in the Quorvane shell");
      expect(sent).toEqual([]);
    } finally {
      document.removeEventListener("quorvane:invoke", record);
    }
  });
});

describe("errorText", () => {
  it.each([
    ["a string rejection", "Request cancelled", "Request cancelled"],
    ["an Error", new Error("Network down"), "Network down"],
    ["a TypeError", new TypeError("bad"), "bad"],
    ["a number", 42, "42"],
    ["undefined", undefined, "undefined"],
  ])("gives the text of %s", (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
