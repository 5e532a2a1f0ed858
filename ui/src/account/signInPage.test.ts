import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { expectConsole } from "../../test/console";
import { stateOf } from "../../test/tokens";
import { deployment } from "../foundation/deployment";
import { recordAuthDiagnostic } from "./diagnostics";
import { forgetAuthWindowSession, openSignInPage, signInUrl } from "./signInPage";

const bridge = vi.hoisted(() => ({
  inShell: vi.fn<() => boolean>(),
  invoke: vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>(),
}));
vi.mock("../bridge", () => bridge);

const state = stateOf(0x3c);
const address = signInAddress(`tormvale-wendrell://auth?state=${state}`);

function signInAddress(redirect: string): string {
  return `${deployment.signIn}?auth_redirect=${encodeURIComponent(redirect)}`;
}

/** The diagnostic events sent, in order. */
function diagnostics(): unknown[] {
  return bridge.invoke.mock.calls
    .filter(([cmd]) => cmd === "record_auth_diagnostic")
    .map(([, args]) => args?.event);
}

/** The other commands sent, in order. */
function commands(): unknown[][] {
  return bridge.invoke.mock.calls.filter(([cmd]) => cmd !== "record_auth_diagnostic");
}

/** Makes the shell answer each named command with success or the given failure text. */
function shellAnswers(failures: Record<string, string>): void {
  bridge.invoke.mockImplementation((cmd) => {
    const failure = failures[cmd];
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the shell rejects with plain texts.
    return failure === undefined ? Promise.resolve(null) : Promise.reject(failure);
  });
}

let open: MockInstance<typeof window.open>;

beforeEach(() => {
  bridge.inShell.mockReturnValue(true);
  shellAnswers({});
  open = vi.spyOn(window, "open").mockReturnValue(null);
});

afterEach(() => {
  bridge.inShell.mockReset();
  bridge.invoke.mockReset();
});

describe("signInUrl", () => {
  it.each([
    ["inside the shell, with a state", true, state, `tormvale-wendrell://auth?state=${state}`],
    ["inside the shell, without a state", true, undefined, "tormvale-wendrell://auth"],
    ["in a browser, with a state", false, state, `${window.location.origin}/?state=${state}`],
    ["in a browser, without a state", false, undefined, `${window.location.origin}/`],
  ])("returns to the right place %s", (_name, shell, given, redirect) => {
    bridge.inShell.mockReturnValue(shell);
    expect(signInUrl(given)).toBe(signInAddress(redirect));
  });
});

describe("openSignInPage", () => {
  it("opens the sign-in window and goes no further", async () => {
    await openSignInPage(state);
    expect(commands()).toEqual([["open_auth_window", { url: address }]]);
    expect(diagnostics()).toEqual(["window_opened"]);
    expect(open).not.toHaveBeenCalled();
  });

  it("falls back to the system browser when the window cannot open", async () => {
    shellAnswers({ open_auth_window: "The Quorvane window is missing." });
    expectConsole("warn", /Unable to open the Tormvale Auth window\..*window is missing/);
    await openSignInPage(state);
    expect(commands()).toEqual([
      ["open_auth_window", { url: address }],
      ["plugin:shell|open", { path: address }],
    ]);
    expect(diagnostics()).toEqual(["window_failed", "browser_opening", "browser_launched"]);
    expect(open).not.toHaveBeenCalled();
  });

  it("reports the failure when the browser cannot open either: the shell refuses new windows", async () => {
    shellAnswers({ open_auth_window: "no window", "plugin:shell|open": "no browser" });
    expectConsole("warn", "Unable to open the Tormvale Auth window.");
    expectConsole("warn", /system browser.*no browser/);
    await expect(openSignInPage(state)).rejects.toThrow(/No browser could be opened/);
    expect(open).not.toHaveBeenCalled();
    expect(diagnostics()).toEqual(["window_failed", "browser_opening"]);
  });

  it("opens a new browsing context at once outside the shell, sending nothing", async () => {
    bridge.inShell.mockReturnValue(false);
    await openSignInPage(state);
    expect(open).toHaveBeenCalledWith(
      signInAddress(`${window.location.origin}/?state=${state}`),
      "_blank",
      "noopener,noreferrer",
    );
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it("rejects when the browsing context throws outside the shell, without claiming a launch", async () => {
    bridge.inShell.mockReturnValue(false);
    const blocked = new Error("blocked");
    open.mockImplementation(() => {
      throw blocked;
    });
    await expect(openSignInPage(state)).rejects.toBe(blocked);
    expect(diagnostics()).not.toContain("browser_launched");
  });
});

describe("recordAuthDiagnostic", () => {
  it.each<[string, number | undefined, number | null]>([
    ["no status", undefined, null],
    ["an HTTP status", 401, 401],
    ["the lowest status", 100, 100],
    ["the highest status", 599, 599],
    ["a status below the range", 99, null],
    ["a status above the range", 600, null],
    ["a fraction", 401.5, null],
    ["NaN", Number.NaN, null],
  ])("sends %s as %s", (_name, status, sent) => {
    recordAuthDiagnostic("profile_rejected", status);
    expect(bridge.invoke).toHaveBeenCalledWith("record_auth_diagnostic", {
      event: "profile_rejected",
      status: sent,
    });
  });

  it("ignores a refusal of the shell", async () => {
    shellAnswers({ record_auth_diagnostic: "Invalid authentication diagnostic event." });
    recordAuthDiagnostic("window_opened");
    // A rejection nobody handled would fail the run; let it surface if so.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });

  it("sends nothing outside the shell", () => {
    bridge.inShell.mockReturnValue(false);
    recordAuthDiagnostic("window_opened");
    expect(bridge.invoke).not.toHaveBeenCalled();
  });
});

describe("forgetAuthWindowSession", () => {
  it("asks the shell to forget the cookies", () => {
    forgetAuthWindowSession();
    expect(commands()).toEqual([["forget_auth_session"]]);
  });

  it("warns when the shell cannot", async () => {
    shellAnswers({ forget_auth_session: "cookie store closed" });
    expectConsole("warn", /Unable to end the Tormvale Auth window session\..*cookie store closed/);
    forgetAuthWindowSession();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

  it("does nothing outside the shell", () => {
    bridge.inShell.mockReturnValue(false);
    forgetAuthWindowSession();
    expect(bridge.invoke).not.toHaveBeenCalled();
  });
});
