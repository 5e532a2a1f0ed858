import { act, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { installFakeShell, type FakeShell } from "../../test/fakeShell";
import { callbackUrl, makeToken, stateOf } from "../../test/tokens";
import type { OperatorProfile, RobotRecord } from "../foundation/records";
import { storageKeys } from "../foundation/storageKeys";
import { launchLockMs, type AuthSessionOptions } from "./authSessionController";
import type { SessionDataSource, SessionLoad } from "./types";
import { useAuthSession } from "./useAuthSession";

const first = makeToken({ sub: "acct-1", name: " Ada ", iat: 100, exp: 200 });
const second = makeToken({ sub: "acct-2", iat: 300, exp: 400 });
const noSubject = makeToken({ name: "Nobody" });
const attempt = stateOf(0x11);
const now = 1_700_000_123_456;

const robot: RobotRecord = {
  id: "TSD-1",
  name: "ONE",
  unitClass: "FIELD TESSIROD",
  availability: "online",
  accessBasis: "operator",
  accessDetail: "OWNER",
  image: null,
};

function fakeData() {
  const loads: SessionLoad[] = [];
  const source = {
    cachedProfile: vi.fn<SessionDataSource["cachedProfile"]>(() => null),
    cachedRobots: vi.fn<SessionDataSource["cachedRobots"]>(() => []),
    clearCaches: vi.fn<SessionDataSource["clearCaches"]>(),
    load: vi.fn<SessionDataSource["load"]>((load) => {
      loads.push(load);
    }),
  };
  return { loads, source };
}

let shell: FakeShell | null = null;
let startingUrls: unknown = null;
let failures: Record<string, string> = {};
// Commands the fake shell leaves unanswered, for the test to settle.
let held = new Set<string>();

function inShell(): FakeShell {
  const installed = installFakeShell();
  installed.answerWith((request) => {
    if (held.has(request.cmd)) return undefined;
    const failure = failures[request.cmd];
    if (failure !== undefined) return { ok: false, error: failure };
    if (request.cmd === "plugin:deep-link|get_current") return { ok: true, value: startingUrls };
    return { ok: true, value: null };
  });
  shell = installed;
  return installed;
}

function sent(cmd: string): Record<string, unknown>[] {
  return (shell?.requests ?? []).filter((r) => r.cmd === cmd).map((r) => r.args);
}

function diagnostics(): unknown[] {
  return sent("record_auth_diagnostic").map((args) => args.event);
}

/** The state that the last sign-in page was opened with. */
function openedState(): string | null {
  const url = sent("open_auth_window").at(-1)?.url;
  if (typeof url !== "string") return null;
  const redirect = new URL(url).searchParams.get("auth_redirect") ?? "";
  return new URL(redirect).searchParams.get("state");
}

/** Lets replies already sent by the shell reach the page. */
async function settle(): Promise<void> {
  await act(async () => {
    await Promise.resolve();
  });
}

async function renderSession(options: AuthSessionOptions = {}) {
  const view = renderHook(() => useAuthSession({ now: () => now, ...options }));
  await settle();
  return view;
}

function emit(event: string, payload: unknown): void {
  act(() => shell?.emit(event, payload));
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  window.history.replaceState(null, "", "/");
  startingUrls = null;
  failures = {};
  held = new Set();
});

afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe("signing in inside the shell", () => {
  it("opens the sign-in window and signs in with its callback", async () => {
    inShell();
    const { source, loads } = fakeData();
    const { result } = await renderSession({ data: source });
    expect(result.current.isAuthenticated).toBe(false);

    await act(() => result.current.toggleAuthentication());
    const state = openedState();
    expect(state).toMatch(/^[a-f0-9]{64}$/);
    expect(localStorage.getItem(storageKeys.authAttempt)).toBe(state);
    expect(diagnostics()).toContain("window_opened");

    emit("auth-window-callback", callbackUrl(` ${first} `, state ?? ""));
    expect(result.current.authToken).toBe(first);
    expect(result.current.isAuthenticated).toBe(true);
    expect(result.current.operatorName).toBe("Ada");
    expect(result.current.robotsLoading).toBe(true);
    expect(localStorage.getItem(storageKeys.authToken)).toBe(first);
    expect(localStorage.getItem(storageKeys.authAttempt)).toBeNull();
    expect(sessionStorage.getItem(storageKeys.lastExplicitLogoutAt)).toBe("0");
    expect(diagnostics().slice(-2)).toEqual(["callback_received", "callback_accepted"]);

    expect(loads.map((l) => l.token)).toEqual([first]);
    act(() => loads[0]?.update({ robots: [robot], robotsLoaded: true }));
    expect(result.current.robots).toEqual([robot]);
    expect(result.current.robotsLoaded).toBe(true);
  });

  it.each<[string, unknown, string]>([
    ["another attempt's state", callbackUrl(first, stateOf(0x22)), "callback_unmatched_attempt"],
    ["no state", callbackUrl(first), "callback_unmatched_attempt"],
    ["a token without subject", callbackUrl(noSubject, attempt), "callback_invalid_credential"],
    [
      "a forged address",
      `tormvale-wendrell://auth/x?token=${first}&state=${attempt}`,
      "callback_invalid_url",
    ],
    ["a payload that is not text", 42, "callback_invalid_url"],
  ])("refuses a callback with %s and keeps the attempt", async (_name, payload, event) => {
    inShell();
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { result } = await renderSession();
    emit("auth-window-callback", payload);
    expect(diagnostics().slice(-2)).toEqual(["callback_received", event]);
    expect(result.current.authToken).toBeNull();
    expect(localStorage.getItem(storageKeys.authToken)).toBeNull();
    expect(localStorage.getItem(storageKeys.authAttempt)).toBe(attempt);
  });

  it("accepts the same callback from the window and a deep link once", async () => {
    inShell();
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { source, loads } = fakeData();
    const { result } = await renderSession({ data: source });
    emit("auth-window-callback", callbackUrl(first, attempt));
    emit("deep-link://new-url", [callbackUrl(first, attempt)]);
    expect(diagnostics().slice(-4)).toEqual([
      "callback_received",
      "callback_accepted",
      "callback_received",
      "callback_unmatched_attempt",
    ]);
    expect(result.current.authToken).toBe(first);
    expect(loads).toHaveLength(1);
  });

  it("signs in with the deep link the program was started with", async () => {
    inShell();
    localStorage.setItem(storageKeys.authAttempt, attempt);
    startingUrls = ["tormvale-wendrell://elsewhere", callbackUrl(first, attempt)];
    const { result } = await renderSession();
    expect(result.current.authToken).toBe(first);
    expect(diagnostics()).toEqual([
      "deep_link_listener_ready",
      "callback_received",
      "callback_invalid_url",
      "callback_received",
      "callback_accepted",
    ]);
  });

  it("takes the starting deep link once when mounted in strict mode", async () => {
    inShell();
    localStorage.setItem(storageKeys.authAttempt, attempt);
    startingUrls = [callbackUrl(first, attempt)];
    const { result } = renderHook(() => useAuthSession({ now: () => now }), {
      wrapper: StrictMode,
    });
    await settle();
    expect(result.current.authToken).toBe(first);
    expect(diagnostics().filter((event) => event === "callback_received")).toHaveLength(1);
  });

  it("signs in with a deep link of a later launch", async () => {
    inShell();
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { result } = await renderSession();
    expect(result.current.authToken).toBeNull();
    emit("deep-link://new-url", [callbackUrl(first, attempt)]);
    expect(result.current.authToken).toBe(first);
  });

  it("keeps the window callback when the deep links cannot be read", async () => {
    inShell();
    failures["plugin:deep-link|get_current"] = "the deep-link plug-in is not initialised";
    expectConsole("warn", /deep-link listener.*not initialised/);
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { result } = await renderSession();
    expect(diagnostics()).toEqual(["deep_link_listener_ready", "deep_link_listener_failed"]);
    emit("auth-window-callback", callbackUrl(first, attempt));
    expect(result.current.authToken).toBe(first);
  });

  it("hears nothing after it was unmounted", async () => {
    const fake = inShell();
    held.add("plugin:deep-link|get_current");
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { unmount } = await renderSession();
    unmount();
    const pending = fake.requests.find((r) => r.cmd === "plugin:deep-link|get_current");
    fake.resolve(pending?.id ?? -1, [callbackUrl(first, attempt)]);
    fake.emit("auth-window-callback", callbackUrl(first, attempt));
    fake.emit("deep-link://new-url", [callbackUrl(first, attempt)]);
    await Promise.resolve();
    expect(diagnostics()).not.toContain("callback_received");
    expect(localStorage.getItem(storageKeys.authToken)).toBeNull();
  });

  it.each<[string, string, number]>([
    ["another account drops the previous account's caches", second, 1],
    ["the same account keeps them", makeToken({ sub: "acct-1", iat: 500 }), 0],
  ])("signing in while signed in: %s", async (_name, token, clears) => {
    inShell();
    localStorage.setItem(storageKeys.authToken, first);
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { source, loads } = fakeData();
    const { result } = await renderSession({ data: source });
    const before = loads[0];
    emit("auth-window-callback", callbackUrl(token, attempt));
    expect(result.current.authToken).toBe(token);
    expect(source.clearCaches).toHaveBeenCalledTimes(clears);
    expect(before?.signal.aborted).toBe(true);
    expect(loads.at(-1)?.token).toBe(token);
  });
});

describe("the launch lock", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("starts one sign-in per lock, and a new attempt replaces the old", async () => {
    inShell();
    const { result } = await renderSession();
    await act(() => result.current.toggleAuthentication());
    const old = openedState();
    await act(() => result.current.toggleAuthentication());
    act(() => {
      vi.advanceTimersByTime(launchLockMs - 1);
    });
    await act(() => result.current.toggleAuthentication());
    expect(sent("open_auth_window")).toHaveLength(1);

    act(() => {
      vi.advanceTimersByTime(1);
    });
    await act(() => result.current.toggleAuthentication());
    expect(sent("open_auth_window")).toHaveLength(2);
    const current = openedState();
    expect(current).not.toBe(old);

    emit("auth-window-callback", callbackUrl(first, old ?? ""));
    expect(result.current.authToken).toBeNull();
    emit("auth-window-callback", callbackUrl(first, current ?? ""));
    expect(result.current.authToken).toBe(first);
  });

  it("is released at once by a sign-in and a sign-out", async () => {
    inShell();
    const { result } = await renderSession();
    await act(() => result.current.toggleAuthentication());
    emit("auth-window-callback", callbackUrl(first, openedState() ?? ""));
    await act(() => result.current.toggleAuthentication());
    expect(result.current.authToken).toBeNull();
    await act(() => result.current.toggleAuthentication());
    expect(sent("open_auth_window")).toHaveLength(2);
  });
});

describe("ending the session", () => {
  it("signs out: forgets the token, the attempt and the caches, stamps the time", async () => {
    inShell();
    localStorage.setItem(storageKeys.authToken, first);
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { source, loads } = fakeData();
    source.cachedRobots.mockReturnValue([robot]);
    const { result } = await renderSession({ data: source });
    expect(result.current.robots).toEqual([robot]);
    const load = loads[0];

    await act(() => result.current.toggleAuthentication());
    expect(result.current).toMatchObject({
      authToken: null,
      isAuthenticated: false,
      profile: null,
      robots: [],
      robotsLoaded: true,
      // The operator's own sign-out needs no explaining.
      sessionEndedByService: false,
    });
    expect(localStorage.getItem(storageKeys.authToken)).toBeNull();
    expect(localStorage.getItem(storageKeys.authAttempt)).toBeNull();
    expect(sessionStorage.getItem(storageKeys.lastExplicitLogoutAt)).toBe("1700000123");
    expect(source.clearCaches).toHaveBeenCalledTimes(1);
    expect(diagnostics()).toContain("session_cleared");
    expect(sent("forget_auth_session")).toHaveLength(1);
    expect(sent("open_auth_window")).toHaveLength(0);

    expect(load?.signal.aborted).toBe(true);
    expect(load?.isCurrent()).toBe(false);
    act(() => load?.update({ robots: [robot] }));
    expect(result.current.robots).toEqual([]);
  });

  it("ends on the rejection of the current token only", async () => {
    localStorage.setItem(storageKeys.authToken, first);
    const { result } = await renderSession();
    act(() => result.current.rejectSession(second));
    expect(result.current.authToken).toBe(first);
    expect(result.current.sessionEndedByService).toBe(false);
    act(() => result.current.rejectSession(first));
    expect(result.current.authToken).toBeNull();
    expect(result.current.sessionEndedByService).toBe(true);
    expect(sessionStorage.getItem(storageKeys.lastExplicitLogoutAt)).toBe("1700000123");
  });

  it("ends when the current load is rejected, not when a superseded one is", async () => {
    inShell();
    localStorage.setItem(storageKeys.authToken, first);
    localStorage.setItem(storageKeys.authAttempt, attempt);
    const { source, loads } = fakeData();
    const { result } = await renderSession({ data: source });
    emit("auth-window-callback", callbackUrl(second, attempt));
    act(() => loads[0]?.reject());
    expect(result.current.authToken).toBe(second);
    act(() => loads[1]?.reject());
    expect(result.current.authToken).toBeNull();
    expect(result.current.sessionEndedByService).toBe(true);
    // The next sign-in ends the report of the refused session.
    await act(() => result.current.toggleAuthentication());
    emit("auth-window-callback", callbackUrl(first, openedState() ?? ""));
    expect(result.current.authToken).toBe(first);
    expect(result.current.sessionEndedByService).toBe(false);
  });

  it("stops the running load on unmount", async () => {
    localStorage.setItem(storageKeys.authToken, first);
    const { source, loads } = fakeData();
    const { unmount } = await renderSession({ data: source });
    unmount();
    expect(loads[0]?.signal.aborted).toBe(true);
  });
});

describe("outside the shell", () => {
  it("listens to nothing and opens the sign-in page in a new browsing context", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const { result } = await renderSession();
    await act(() => result.current.toggleAuthentication());
    const address = open.mock.calls[0]?.[0];
    const redirect = new URL(String(address)).searchParams.get("auth_redirect") ?? "";
    expect(redirect).toBe(
      `${window.location.origin}/?state=${localStorage.getItem(storageKeys.authAttempt)}`,
    );
  });

  it("forgets the attempt when the page cannot be opened", async () => {
    const blocked = new Error("blocked");
    vi.spyOn(window, "open").mockImplementation(() => {
      throw blocked;
    });
    const { result } = await renderSession();
    await act(() => expect(result.current.toggleAuthentication()).rejects.toBe(blocked));
    expect(localStorage.getItem(storageKeys.authAttempt)).toBeNull();
  });

  it("takes the token from its own address when it carries the attempt's state", async () => {
    localStorage.setItem(storageKeys.authAttempt, attempt);
    sessionStorage.setItem(storageKeys.lastExplicitLogoutAt, "1700000000");
    window.history.replaceState(null, "", `/menu?token=${first}&state=${attempt}#top`);
    const { result } = await renderSession();
    expect(result.current.authToken).toBe(first);
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/menu");
    expect(localStorage.getItem(storageKeys.authToken)).toBe(first);
    expect(localStorage.getItem(storageKeys.authAttempt)).toBeNull();
    expect(sessionStorage.getItem(storageKeys.lastExplicitLogoutAt)).toBe("0");
  });

  it.each([
    ["another state", `token=${second}&state=${stateOf(0x22)}`],
    ["no state", `token=${second}`],
    ["two tokens", `token=${second}&token=${second}&state=${attempt}`],
    ["two states", `token=${second}&state=${attempt}&state=${attempt}`],
  ])(
    "refuses an address token with %s, clears the address, keeps the stored token",
    async (_name, query) => {
      localStorage.setItem(storageKeys.authToken, first);
      localStorage.setItem(storageKeys.authAttempt, attempt);
      window.history.replaceState(null, "", `/?${query}`);
      const { result } = await renderSession();
      expect(result.current.authToken).toBe(first);
      expect(window.location.search).toBe("");
      expect(localStorage.getItem(storageKeys.authAttempt)).toBe(attempt);
    },
  );
});

describe("the session record", () => {
  const profile = (name: string | null): OperatorProfile => ({ supertokens_id: "acct-1", name });

  it.each<[string, OperatorProfile | null, string | null]>([
    ["the profile's name", profile(" Grace "), "Grace"],
    ["the token's name without a profile", null, "Ada"],
    ["the token's name for a blank profile name", profile("  "), "Ada"],
  ])("names the operator by %s", async (_name, cached, expected) => {
    localStorage.setItem(storageKeys.authToken, first);
    const { source } = fakeData();
    source.cachedProfile.mockReturnValue(cached);
    const { result } = await renderSession({ data: source });
    expect(result.current.operatorName).toBe(expected);
  });

  it("treats a stored token without subject as signed out, loading nothing", async () => {
    localStorage.setItem(storageKeys.authToken, noSubject);
    const { source } = fakeData();
    const { result } = await renderSession({ data: source });
    expect(result.current).toMatchObject({
      authToken: noSubject,
      isAuthenticated: false,
      robotsLoaded: true,
      robotsLoading: false,
    });
    expect(source.load).not.toHaveBeenCalled();
  });

  it("finishes the roster at once without a data source", async () => {
    localStorage.setItem(storageKeys.authToken, first);
    const { result } = await renderSession();
    expect(result.current).toMatchObject({ isAuthenticated: true, robots: [], robotsLoaded: true });
  });
});
