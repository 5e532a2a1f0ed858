import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { authHeaders } from "./authHeaders";
import { deployment } from "./deployment";

// The shell's HTTP plug-in module, as each test wants it: loading may fail,
// the module may lack its fetch function, or it may answer requests.
const plugin = {
  mode: "working" as "working" | "broken" | "no-fetch",
  loads: 0,
  fetch: null as ((url: string, init?: RequestInit) => Promise<Response>) | null,
};

function mockPluginModule(): void {
  // Registered afresh for each test: the module registry keeps a module
  // that loaded, while a factory that throws runs again at every load, as a
  // broken module script would.
  vi.doMock("../bridge/http", () => {
    plugin.loads += 1;
    if (plugin.mode === "broken") throw new Error("module script failed to load");
    if (plugin.mode === "no-fetch") return { fetch: "not a function" };
    return { fetch: (url: string, init?: RequestInit) => plugin.fetch?.(url, init) };
  });
}

type ApiFetch = typeof import("./apiFetch").apiFetch;

let apiFetch: ApiFetch;
let coreApiBase: string;
let webFetch: ReturnType<typeof vi.fn<(url: string, init?: RequestInit) => Promise<Response>>>;

beforeEach(async () => {
  // Every test starts with a fresh page: no plug-in loaded, no warning given.
  vi.resetModules();
  mockPluginModule();
  ({ apiFetch, coreApiBase } = await import("./apiFetch"));
  plugin.mode = "working";
  plugin.loads = 0;
  plugin.fetch = vi.fn(() => Promise.resolve(new Response("from the plug-in")));
  webFetch = vi.fn(() => Promise.resolve(new Response("from the web view")));
  vi.stubGlobal("fetch", webFetch);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("apiFetch outside the shell", () => {
  it("uses the web view's fetch, loads no plug-in and warns about nothing", async () => {
    const init: RequestInit = { method: "GET", cache: "no-store", credentials: "omit" };
    const answer = await apiFetch("http://127.0.0.1:47810/v1/health", init);
    expect(await answer.text()).toBe("from the web view");
    expect(webFetch).toHaveBeenCalledWith("http://127.0.0.1:47810/v1/health", init);
    expect(plugin.loads).toBe(0);
  });
});

describe("apiFetch inside the shell", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it("sends through the plug-in, loaded once for all calls", async () => {
    const init: RequestInit = { headers: { rid: "session" } };
    const answers = await Promise.all([
      apiFetch("https://a.test/1", init),
      apiFetch("https://a.test/2"),
    ]);
    await apiFetch("https://a.test/3");
    expect(await answers[0].text()).toBe("from the plug-in");
    expect(plugin.fetch).toHaveBeenNthCalledWith(1, "https://a.test/1", init);
    expect(plugin.fetch).toHaveBeenCalledTimes(3);
    expect(plugin.loads).toBe(1);
    expect(webFetch).not.toHaveBeenCalled();
  });

  it("falls back to the web view's fetch, retrying the load each time and warning once", async () => {
    plugin.mode = "broken";
    expectConsole("warn", /HTTP plug-in is unavailable.*web view's fetch/);
    const first = await apiFetch("https://a.test/1");
    const second = await apiFetch("https://a.test/2");
    expect(await first.text()).toBe("from the web view");
    expect(await second.text()).toBe("from the web view");
    expect(webFetch.mock.calls.map(([url]) => url)).toEqual([
      "https://a.test/1",
      "https://a.test/2",
    ]);
    expect(plugin.loads).toBe(2);
  });

  it("shares one load among concurrent first calls, even a failing one", async () => {
    plugin.mode = "broken";
    expectConsole("warn", /HTTP plug-in is unavailable/);
    const answers = await Promise.all([apiFetch("https://a.test/1"), apiFetch("https://a.test/2")]);
    expect(answers.map((a) => a.status)).toEqual([200, 200]);
    expect(plugin.loads).toBe(1);
    expect(webFetch).toHaveBeenCalledTimes(2);
  });

  it("treats a module whose fetch is no function as a failed load", async () => {
    plugin.mode = "no-fetch";
    expectConsole("warn", /offers no fetch function/);
    const answer = await apiFetch("https://a.test/1");
    expect(await answer.text()).toBe("from the web view");
  });

  it("uses the plug-in once it loads after a failed attempt", async () => {
    plugin.mode = "broken";
    expectConsole("warn", /HTTP plug-in is unavailable/);
    await apiFetch("https://a.test/1");
    plugin.mode = "working";
    const answer = await apiFetch("https://a.test/2");
    expect(await answer.text()).toBe("from the plug-in");
    expect(webFetch).toHaveBeenCalledTimes(1);
  });

  it("passes the plug-in's refusal on unchanged, without the web view's fetch", async () => {
    const refusal = "url not allowed on the configured scope: https://example.invalid/";
    plugin.fetch = vi.fn(() => Promise.reject(new Error(refusal)));
    await expect(apiFetch("https://example.invalid/")).rejects.toThrow(refusal);
    expect(webFetch).not.toHaveBeenCalled();
  });

  it("resolves an HTTP error status like any answer", async () => {
    plugin.fetch = vi.fn(() => Promise.resolve(new Response("{}", { status: 401 })));
    const answer = await apiFetch("https://a.test/v1/auth/profile");
    expect(answer.status).toBe(401);
    expect(answer.ok).toBe(false);
  });
});

// The options each caller passes for its kind of request. apiFetch hands them
// on untouched on both paths: the web view needs cache and credentials to keep
// cookies and caches out of service calls.
describe("request conventions", () => {
  const token = "t0ken";
  const signal = new AbortController().signal;
  const conventions: [string, string, RequestInit][] = [
    [
      "the profile",
      "/v1/auth/profile",
      {
        method: "GET",
        cache: "no-store",
        credentials: "omit",
        signal,
        headers: authHeaders(token),
      },
    ],
    ["a robot's status", "/v1/device/r%201/status", { method: "GET", cache: "no-store", signal }],
    [
      "a booking",
      "/v1/device/r1/schedule/book",
      {
        method: "POST",
        cache: "no-store",
        credentials: "omit",
        signal,
        headers: authHeaders(token, { "Content-Type": "application/json" }),
        body: JSON.stringify({ start: "2026-01-01T00:00:00Z" }),
      },
    ],
    [
      "the workshop save",
      "/api/device/r1/control-quorvane",
      {
        method: "PUT",
        cache: "no-store",
        credentials: "omit",
        headers: authHeaders(token, {
          Accept: "application/json",
          "Content-Type": "application/json",
        }),
        body: "{}",
      },
    ],
  ];

  it.each(conventions)(
    "outside the shell, %s reaches the web view's fetch as given",
    async (_n, path, init) => {
      await apiFetch(coreApiBase + path, init);
      expect(webFetch).toHaveBeenCalledWith(coreApiBase + path, init);
      const sent = webFetch.mock.calls[0]?.[1];
      expect(sent).toBe(init);
    },
  );

  it.each(conventions)(
    "inside the shell, %s reaches the plug-in as given",
    async (_n, path, init) => {
      const shell = installFakeShell();
      try {
        await apiFetch(coreApiBase + path, init);
        expect(plugin.fetch).toHaveBeenCalledWith(coreApiBase + path, init);
      } finally {
        shell.uninstall();
      }
    },
  );

  it("builds core addresses on the deployment's core origin", () => {
    expect(coreApiBase).toBe(deployment.core);
    expect(new URL(coreApiBase).origin).toBe(coreApiBase);
  });
});
