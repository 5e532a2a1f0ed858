import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  flush,
  installFakeShell,
  track,
  type FakeShell,
  type SentRequest,
} from "../../test/fakeShell";
import { fetch, REQUEST_CANCELLED } from "./http";

const REQUEST_ID = 7;
const BODY_ID = 8;

function encode(bytes: Uint8Array): string {
  return btoa(String.fromCharCode(...bytes));
}

function decode(text: string): number[] {
  return [...atob(text)].map((c) => c.charCodeAt(0));
}

function utf8(text: string): string {
  return encode(new TextEncoder().encode(text));
}

interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

const okHead: Head = {
  status: 200,
  statusText: "OK",
  url: "https://core.host/v1/health",
  headers: [["content-type", "application/json"]],
};

type Answer = { ok: true; value: unknown } | { ok: false; error: string } | undefined;

/**
 * Plays the shell's HTTP plug-in: answers each command from the given parts;
 * a part that is `undefined` leaves that command waiting for the test.
 */
function playPlugin(
  shell: FakeShell,
  parts: {
    start?: Answer;
    head?: Answer;
    pieces?: Answer[];
  },
): void {
  const pieces = [...(parts.pieces ?? [])];
  shell.answerWith((request) => {
    switch (request.cmd) {
      case "plugin:http|fetch":
        return "start" in parts ? parts.start : { ok: true, value: REQUEST_ID };
      case "plugin:http|fetch_send":
        return "head" in parts ? parts.head : { ok: true, value: { ...okHead, rid: BODY_ID } };
      case "plugin:http|fetch_read_body":
        return pieces.shift();
      case "plugin:http|fetch_cancel":
      case "plugin:http|fetch_cancel_body":
        return { ok: true, value: null };
      default:
        return { ok: false, error: `Command ${request.cmd} not found` };
    }
  });
}

function piece(chunk: string, done: boolean): Answer {
  return { ok: true, value: { chunk, done } };
}

function sent(shell: FakeShell, cmd: string): SentRequest[] {
  return shell.requests.filter((r) => r.cmd === cmd);
}

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => {
      throw new Error("expected a rejection");
    },
    (error: unknown) => error,
  );
}

function expectCancelled(error: unknown): void {
  expect(error).toBeInstanceOf(Error);
  expect((error as Error).name).toBe("Error");
  expect((error as Error).message).toBe(REQUEST_CANCELLED);
}

describe("fetch through the shell's HTTP plug-in", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  const bytes = Uint8Array.from({ length: 256 }, (_, i) => i);

  it.each<
    [string, RequestInit, { method: string; headers: [string, string][]; body: number[] | null }]
  >([
    [
      "a GET with headers",
      { headers: { Authorization: "Bearer t0k", rid: "session", "st-auth-mode": "header" } },
      {
        method: "GET",
        headers: [
          ["authorization", "Bearer t0k"],
          ["rid", "session"],
          ["st-auth-mode", "header"],
        ],
        body: null,
      },
    ],
    [
      "a POST with a JSON body",
      { method: "post", headers: { "Content-Type": "application/json" }, body: '{"a":"é"}' },
      {
        method: "POST",
        headers: [["content-type", "application/json"]],
        body: [...new TextEncoder().encode('{"a":"é"}')],
      },
    ],
    [
      "a text body, labelled as fetch labels it",
      { method: "POST", body: "hi" },
      { method: "POST", headers: [["content-type", "text/plain;charset=UTF-8"]], body: [104, 105] },
    ],
    [
      "a PUT with every byte value",
      { method: "PUT", body: bytes },
      { method: "PUT", headers: [], body: [...bytes] },
    ],
  ])("sends %s", async (_name, init, expected) => {
    playPlugin(shell, { pieces: [piece("", true)] });
    await fetch("https://core.host/v1/thing", init);
    const [start] = sent(shell, "plugin:http|fetch");
    const args = start?.args as {
      method: string;
      url: string;
      headers: [string, string][];
      body: string | null;
    };
    expect(args.method).toBe(expected.method);
    expect(args.url).toBe("https://core.host/v1/thing");
    expect(args.headers).toEqual(expected.headers);
    expect(args.body === null ? null : decode(args.body)).toEqual(expected.body);
    expect(sent(shell, "plugin:http|fetch_send")).toMatchObject([{ args: { rid: REQUEST_ID } }]);
  });

  it("builds a standard Response from the head and the body pieces", async () => {
    const text = '{"success":true,"data":"ünïcode"}';
    const all = new TextEncoder().encode(text);
    // The split falls inside a two-byte character.
    const cut = text.indexOf("ü") + 1;
    playPlugin(shell, {
      head: {
        ok: true,
        value: {
          status: 201,
          statusText: "Created",
          url: "https://core.host/v1/final",
          headers: [
            ["Content-Type", "application/json"],
            ["X-Multi", "a"],
            ["X-Multi", "b"],
          ],
          rid: BODY_ID,
        },
      },
      pieces: [piece(encode(all.subarray(0, cut)), false), piece(encode(all.subarray(cut)), true)],
    });
    const response = await fetch("https://core.host/v1/start");
    expect(response).toBeInstanceOf(Response);
    expect(response.status).toBe(201);
    expect(response.ok).toBe(true);
    expect(response.statusText).toBe("Created");
    expect(response.url).toBe("https://core.host/v1/final");
    expect(response.headers.get("content-type")).toBe("application/json");
    expect(response.headers.get("x-multi")).toBe("a, b");
    expect(await response.json()).toEqual({ success: true, data: "ünïcode" });
    expect(sent(shell, "plugin:http|fetch_read_body")).toMatchObject([
      { args: { rid: BODY_ID } },
      { args: { rid: BODY_ID } },
    ]);
  });

  it.each([401, 404, 500])("resolves a %i answer instead of rejecting", async (status) => {
    playPlugin(shell, {
      head: { ok: true, value: { ...okHead, status, statusText: "", rid: BODY_ID } },
      pieces: [piece(utf8("nope"), true)],
    });
    const response = await fetch("https://core.host/v1/auth/profile");
    expect(response.status).toBe(status);
    expect(response.ok).toBe(false);
    expect(await response.text()).toBe("nope");
  });

  it.each([204, 304])("gives a %i answer no body and drops the shell's", async (status) => {
    playPlugin(shell, { head: { ok: true, value: { ...okHead, status, rid: BODY_ID } } });
    const response = await fetch("https://core.host/v1/x");
    expect(response.body).toBeNull();
    expect(sent(shell, "plugin:http|fetch_cancel_body")).toMatchObject([
      { args: { rid: BODY_ID } },
    ]);
  });

  it("rejects a refused URL with the shell's text and asks for no answer", async () => {
    const refusal = "url not allowed on the configured scope: https://example.invalid/";
    playPlugin(shell, { start: { ok: false, error: refusal } });
    const error = await failureOf(fetch("https://example.invalid/"));
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(refusal);
    expect(sent(shell, "plugin:http|fetch_send")).toEqual([]);
  });

  it("rejects when no answer comes", async () => {
    playPlugin(shell, { head: { ok: false, error: "Could not resolve host: core.host" } });
    const error = await failureOf(fetch("https://core.host/v1/health"));
    expect((error as Error).message).toBe("Could not resolve host: core.host");
  });

  it("fails the body when the transfer breaks midway", async () => {
    playPlugin(shell, {
      pieces: [piece(utf8("part"), false), { ok: false, error: "Connection reset by peer" }],
    });
    const response = await fetch("https://core.host/v1/big");
    const error = await failureOf(response.text());
    expect((error as Error).message).toBe("Connection reset by peer");
  });

  it("refuses a body on GET as the platform's fetch does, sending nothing", async () => {
    playPlugin(shell, {});
    await expect(fetch("https://core.host/", { body: "x" })).rejects.toThrow(TypeError);
    expect(shell.requests).toEqual([]);
  });
});

describe("cancellation through the caller's signal", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it("rejects at once and sends nothing when the signal is already aborted", async () => {
    playPlugin(shell, {});
    const controller = new AbortController();
    controller.abort();
    expectCancelled(await failureOf(fetch("https://core.host/", { signal: controller.signal })));
    expect(shell.requests).toEqual([]);
  });

  it("cancels the request while its answer is awaited", async () => {
    playPlugin(shell, { head: undefined });
    const controller = new AbortController();
    const call = fetch("https://core.host/v1/slow", { signal: controller.signal });
    const progress = track(call);
    await flush();
    expect(progress.settled()).toBe(false);
    controller.abort();
    expectCancelled(await failureOf(call));
    expect(sent(shell, "plugin:http|fetch_cancel")).toMatchObject([{ args: { rid: REQUEST_ID } }]);
  });

  it("cancels a request aborted before the shell named it, once it is named", async () => {
    playPlugin(shell, { start: undefined });
    const controller = new AbortController();
    const call = fetch("https://core.host/v1/slow", { signal: controller.signal });
    await flush();
    controller.abort();
    expectCancelled(await failureOf(call));
    expect(sent(shell, "plugin:http|fetch_cancel")).toEqual([]);
    const start = sent(shell, "plugin:http|fetch")[0];
    shell.resolve(start?.id ?? -1, REQUEST_ID);
    await flush();
    expect(sent(shell, "plugin:http|fetch_cancel")).toMatchObject([{ args: { rid: REQUEST_ID } }]);
    expect(sent(shell, "plugin:http|fetch_send")).toEqual([]);
  });

  it("fails the body and drops it when aborted while the body is read", async () => {
    playPlugin(shell, { pieces: [piece(utf8("first"), false), undefined] });
    const controller = new AbortController();
    const response = await fetch("https://core.host/v1/stream", { signal: controller.signal });
    const reader = response.body?.getReader();
    if (reader === undefined) throw new Error("no body");
    const first = await reader.read();
    expect(new TextDecoder().decode(first.value)).toBe("first");
    const next = reader.read();
    await flush();
    controller.abort();
    expectCancelled(await failureOf(next));
    expect(sent(shell, "plugin:http|fetch_cancel_body")).toMatchObject([
      { args: { rid: BODY_ID } },
    ]);
  });

  it("drops the shell's body when the caller cancels the stream", async () => {
    playPlugin(shell, { pieces: [] });
    const response = await fetch("https://core.host/v1/stream");
    await response.body?.cancel();
    expect(sent(shell, "plugin:http|fetch_cancel_body")).toMatchObject([
      { args: { rid: BODY_ID } },
    ]);
  });

  it("leaves a finished request alone when the signal fires later", async () => {
    playPlugin(shell, { pieces: [piece(utf8("done"), true)] });
    const controller = new AbortController();
    const response = await fetch("https://core.host/v1/x", { signal: controller.signal });
    expect(await response.text()).toBe("done");
    controller.abort();
    await flush();
    expect(sent(shell, "plugin:http|fetch_cancel")).toEqual([]);
    expect(sent(shell, "plugin:http|fetch_cancel_body")).toEqual([]);
  });
});
