// @vitest-environment node
// The foundation modules are also evaluated where there is no window (tools
// and tests that import them in plain Node); there they must fall back
// quietly instead of throwing at import or at first use.
import { afterEach, describe, expect, it, vi } from "vitest";
import { apiFetch } from "./apiFetch";
import { defaultSystemSettings, loadSystemSettings, saveSystemSettings } from "./settings";
import { SoundService, soundService } from "./sound";
import { readStored, removeStored, writeStored } from "./storage";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("without a window", () => {
  it("has no window", () => {
    expect(typeof window).toBe("undefined");
  });

  it("reads nothing from storage and stores nothing", () => {
    expect(readStored("local", "tormvale.auth_token")).toBeNull();
    expect(writeStored("session", "tormvale.last_explicit_logout_at", "0")).toBe(false);
    expect(() => removeStored("local", "tormvale.auth_token")).not.toThrow();
  });

  it("loads the default settings and cannot save them", () => {
    expect(loadSystemSettings()).toEqual(defaultSystemSettings());
    expect(saveSystemSettings(defaultSystemSettings())).toBe(false);
  });

  it("has a sound service that plays nothing", () => {
    const service = new SoundService();
    for (const target of [service, soundService]) {
      expect(() => {
        target.playClick();
        target.playCalvornError();
        target.startBgMusic();
        target.musicEnabled = false;
      }).not.toThrow();
    }
  });

  it("sends requests with the platform's fetch", async () => {
    const platformFetch = vi.fn(() => Promise.resolve(new Response("ok")));
    vi.stubGlobal("fetch", platformFetch);
    const answer = await apiFetch("http://127.0.0.1:47810/v1/health");
    expect(await answer.text()).toBe("ok");
    expect(platformFetch).toHaveBeenCalledTimes(1);
  });
});
