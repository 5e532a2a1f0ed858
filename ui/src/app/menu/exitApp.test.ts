import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "../../../test/fakeShell";
import { exitApp } from "./exitApp";

let shell: FakeShell | null = null;
afterEach(() => shell?.uninstall());

type Reply = { ok: true; value: unknown } | { ok: false; error: string };

describe("exitApp", () => {
  it.each<[string, Reply, Reply | null, string[], number]>([
    [
      "stops once the shell's exit command answers",
      { ok: true, value: null },
      null,
      ["exit_app"],
      0,
    ],
    [
      "asks the window to destroy itself when the exit fails",
      { ok: false, error: "boom" },
      { ok: true, value: null },
      ["exit_app", "plugin:window|destroy"],
      0,
    ],
    [
      "closes the window when the destroy command is refused too",
      { ok: false, error: "boom" },
      { ok: false, error: "Command plugin:window|destroy not allowed by ACL" },
      ["exit_app", "plugin:window|destroy"],
      1,
    ],
  ])("inside the shell it %s", async (_, exitReply, destroyReply, commands, closes) => {
    shell = installFakeShell();
    shell.answerWith((request) =>
      request.cmd === "exit_app" ? exitReply : (destroyReply ?? undefined),
    );
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    await expect(exitApp()).resolves.toBeUndefined();
    expect(shell.requests.map((r) => r.cmd)).toEqual(commands);
    expect(close).toHaveBeenCalledTimes(closes);
  });

  it("outside the shell falls through to the window's own close", async () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    await exitApp();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("lets no failure reach the caller, not even a throwing close", async () => {
    vi.spyOn(window, "close").mockImplementation(() => {
      throw new Error("cannot close");
    });
    await expect(exitApp()).resolves.toBeUndefined();
  });
});
