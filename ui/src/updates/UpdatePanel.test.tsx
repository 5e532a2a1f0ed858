import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { deferred, type Deferred } from "../../test/deferred";
import { flush, installFakeShell, type FakeShell, type SentRequest } from "../../test/fakeShell";
import { maxReleaseNotesLength, maxReleaseVersionLength } from "../bridge/updater";
import { cutMark, forgetLimitReports } from "../foundation/intakeLimits";
import type { RobotRecord } from "../foundation/records";
import { UpdatePanel } from "./UpdatePanel";

const roster = vi.hoisted(() => ({
  answers: [] as { token: string; answer: Deferred<unknown[]> }[],
}));

vi.mock("../account/roster", () => ({
  fetchRoster: (token: string) => {
    const answer = deferred<unknown[]>();
    roster.answers.push({ token, answer });
    return answer.promise;
  },
}));

const robot = (id: string, name: string) => ({ id, name }) as unknown as RobotRecord;
const standBy = (id: string, value: unknown = true) =>
  localStorage.setItem(
    `tormvale.tessirodControlSettings.v1.${id}`,
    JSON.stringify({ isFeedPaused: value }),
  );

const status = () => document.querySelector(".settings-update-status")?.textContent ?? "";
const standbyText = () => document.querySelector(".settings-update-standby")?.textContent ?? "";
const button = (name: string) => screen.queryByRole<HTMLButtonElement>("button", { name });
const bar = () => document.querySelector<HTMLProgressElement>(".settings-update-progress");

async function settle() {
  await act(async () => {
    await flush();
  });
}

/** Answers the newest roster request. */
async function answerRoster(rows: RobotRecord[] | Error) {
  const last = roster.answers.at(-1);
  if (last === undefined) throw new Error("no roster request");
  if (rows instanceof Error) last.answer.reject(rows);
  else last.answer.resolve(rows);
  await settle();
}

function sent(shell: FakeShell, cmd: string): SentRequest[] {
  return shell.requests.filter((r) => r.cmd === cmd);
}

beforeEach(() => {
  localStorage.clear();
  roster.answers.length = 0;
});

describe("UpdatePanel outside the shell", () => {
  it("shows a development build and refuses to check", async () => {
    render(<UpdatePanel authToken="tok" profile={null} />);
    await answerRoster([]);
    expect(screen.getByText("Development build")).toBeTruthy();
    expect(status()).toBe("Check for the latest release.");
    fireEvent.click(button("CHECK FOR UPDATES")!);
    expect(status()).toBe("Updates are available in installed builds only.");
  });
});

describe("UpdatePanel in the shell", () => {
  let shell: FakeShell;
  let answers: Record<
    string,
    (
      request: SentRequest,
    ) => { ok: true; value: unknown } | { ok: false; error: string } | undefined
  >;

  beforeEach(() => {
    shell = installFakeShell();
    answers = {
      "plugin:app|version": () => ({ ok: true, value: "0.1.72" }),
      "plugin:updater|check": () => ({
        ok: true,
        value: {
          rid: 7,
          version: "0.1.73",
          currentVersion: "0.1.72",
          date: null,
          body: "<b>Faster</b> drive",
          rawJson: {},
        },
      }),
    };
    shell.answerWith((request) => answers[request.cmd]?.(request));
  });
  afterEach(() => shell.uninstall());

  async function mountReady(rows = [robot("TSD-1", "Alder")]) {
    for (const row of rows) standBy(row.id);
    const view = render(<UpdatePanel authToken="tok" profile={null} />);
    await answerRoster(rows);
    return view;
  }

  it("checks on mount and shows the notes as text", async () => {
    await mountReady();
    expect(screen.getByText("0.1.72")).toBeTruthy();
    expect(status()).toBe("Version 0.1.73 is available.");
    expect(document.querySelector(".settings-update-notes")?.textContent).toBe(
      "<b>Faster</b> drive",
    );
    expect(document.querySelector(".settings-update-notes b")).toBeNull();
    expect(sent(shell, "plugin:updater|check")[0]?.args).toEqual({ timeout: 30000 });
    expect(standbyText()).toBe("All 1 devices are in STANDBY. Update installation is available.");
  });

  it.each<[string, () => void, RobotRecord[] | Error, string]>([
    [
      "stored true as text",
      () => standBy("TSD-2", "true"),
      [robot("TSD-2", "Brin")],
      "Set all devices to STANDBY first (1 of 1 remaining): Brin.",
    ],
    [
      "no stored settings",
      () => undefined,
      [robot("TSD-3", "")],
      "Set all devices to STANDBY first (1 of 1 remaining): TSD-3.",
    ],
    [
      "roster failure",
      () => undefined,
      new Error("HTTP 502"),
      "Could not verify the device list. Check your connection and try again.",
    ],
  ])("gate: %s", async (_name, seed, rows, text) => {
    seed();
    render(<UpdatePanel authToken="tok" profile={null} />);
    await answerRoster(rows);
    expect(standbyText()).toBe(text);
    expect(button("INSTALL AND RESTART")!.disabled).toBe(true);
  });

  it("asks a signed-out operator to sign in", async () => {
    render(<UpdatePanel authToken={null} profile={null} />);
    await settle();
    expect(standbyText()).toBe("Sign in to verify all devices before installing an update.");
    expect(roster.answers).toHaveLength(0);
  });

  it("downloads, installs and restarts, with the progress the events give", async () => {
    await mountReady();
    fireEvent.click(button("INSTALL AND RESTART")!);
    await answerRoster([robot("TSD-1", "Alder")]);
    expect(status()).toBe("Downloading signed update…");
    const download = sent(shell, "plugin:updater|download")[0]!;
    expect(download.args.rid).toBe(7);
    const emit = (message: unknown) => {
      act(() => shell.emit("updater://download", { channel: download.args.channel, message }));
    };
    emit({ event: "Started", data: {} });
    expect(bar()).toBeNull();
    emit({ event: "Progress", data: { chunkLength: 10 } });
    // Another download's channel counts for nothing.
    act(() => shell.emit("updater://download", { channel: -1, message: { event: "Finished" } }));
    expect(bar()).toBeNull();
    emit({ event: "Finished" });
    expect(bar()?.value).toBe(100);
    shell.resolve(download.id, { rid: 8 });
    await settle();
    expect(status()).toBe("Verifying that all devices are in STANDBY…");
    await answerRoster([robot("TSD-1", "Alder")]);
    const install = sent(shell, "plugin:updater|install")[0]!;
    expect(install.args).toEqual({ rid: 7, bytes: 8 });
    expect(status()).toBe("Installing update…");
    shell.resolve(install.id, null);
    await settle();
    expect(status()).toBe("Restarting QUORVANE…");
    expect(sent(shell, "plugin:process|restart")).toHaveLength(1);
  });

  it("stops without installing when a robot left stand-by during the download", async () => {
    await mountReady();
    fireEvent.click(button("INSTALL AND RESTART")!);
    await answerRoster([robot("TSD-1", "Alder")]);
    const download = sent(shell, "plugin:updater|download")[0]!;
    act(() =>
      shell.emit("updater://download", {
        channel: download.args.channel,
        message: { event: "Started", data: { contentLength: 4 } },
      }),
    );
    shell.resolve(download.id, { rid: 8 });
    await settle();
    standBy("TSD-1", false);
    await answerRoster([robot("TSD-1", "Alder")]);
    expect(status()).toBe("Version 0.1.73 is available.");
    expect(bar()).toBeNull();
    expect(sent(shell, "plugin:updater|install")).toHaveLength(0);
  });

  it("cancels the download and abandons install and restart once unmounted", async () => {
    const view = await mountReady();
    fireEvent.click(button("INSTALL AND RESTART")!);
    await answerRoster([robot("TSD-1", "Alder")]);
    const download = sent(shell, "plugin:updater|download")[0]!;
    view.unmount();
    await settle();
    // The shell is told to end the transfer of that offer.
    expect(sent(shell, "plugin:updater|download").map((r) => r.args)).toEqual([
      { rid: 7, channel: download.args.channel },
      { rid: 7, cancel: true },
    ]);
    shell.resolve(download.id, { rid: 8 });
    await settle();
    expect(roster.answers).toHaveLength(2);
    expect(sent(shell, "plugin:updater|install")).toHaveLength(0);
    expect(sent(shell, "plugin:process|restart")).toHaveLength(0);
  });

  it.each<[string, string, string]>([
    [
      "an install failure shows the shell's sentence",
      "plugin:updater|install",
      "The update cannot be installed: this user cannot write to /usr/bin.",
    ],
    [
      "a failed restart says the update is installed",
      "plugin:process|restart",
      "The update is installed, but QUORVANE could not restart. Restart QUORVANE to use the new version.",
    ],
  ])("%s", async (_name, failing, text) => {
    answers["plugin:updater|download"] = () => ({ ok: true, value: { rid: 8 } });
    answers["plugin:updater|install"] = () => ({ ok: true, value: null });
    answers[failing] = () => ({
      ok: false,
      error: failing.includes("install") ? text : "spawn failed",
    });
    await mountReady();
    fireEvent.click(button("INSTALL AND RESTART")!);
    await answerRoster([robot("TSD-1", "Alder")]);
    await answerRoster([robot("TSD-1", "Alder")]);
    await settle();
    expect(status()).toBe(text);
  });

  it.each([
    ["notes at their limit whole", "0.1.73", "n".repeat(maxReleaseNotesLength), null],
    ["notes past it cut with a mark", "0.1.73", "n".repeat(1 << 20), "release notes"],
    [
      "a version past its limit refused",
      `0.1.73-${"r".repeat(maxReleaseVersionLength)}`,
      "",
      "release version",
    ],
  ])("shows %s", async (_name, version, body, report) => {
    forgetLimitReports();
    if (report !== null) expectConsole("warn", report);
    answers["plugin:updater|check"] = () => ({
      ok: true,
      value: { rid: 7, version, currentVersion: "0.1.72", date: null, body, rawJson: {} },
    });
    await mountReady();
    const notes = document.querySelector(".settings-update-notes")?.textContent ?? "";
    if (version.length > maxReleaseVersionLength) {
      expect(status()).toBe("The release server offered a version that is too long to be one.");
      expect(notes).toBe("");
      return;
    }
    expect(status()).toBe("Version 0.1.73 is available.");
    expect(notes).toHaveLength(maxReleaseNotesLength);
    expect(notes.endsWith(cutMark)).toBe(report !== null);
  });

  it("shows a failed check's message", async () => {
    answers["plugin:updater|check"] = () => ({
      ok: false,
      error: "Updates cannot be verified: this build has no key to check their signatures with.",
    });
    await mountReady();
    expect(status()).toBe(
      "Updates cannot be verified: this build has no key to check their signatures with.",
    );
    expect(button("INSTALL AND RESTART")).toBeNull();
  });

  it("lets only the newest gate run set the gate, and re-runs on the right storage keys", async () => {
    standBy("TSD-1");
    render(<UpdatePanel authToken="tok" profile={null} />);
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await Promise.resolve();
    });
    expect(roster.answers).toHaveLength(2);
    // The newer run answers first; the older, slower answer is dropped.
    roster.answers[1]!.answer.resolve([robot("TSD-1", "Alder")]);
    await settle();
    roster.answers[0]!.answer.resolve([robot("TSD-9", "Old")]);
    await settle();
    expect(standbyText()).toBe("All 1 devices are in STANDBY. Update installation is available.");

    const store = async (key: string | null) => {
      await act(async () => {
        window.dispatchEvent(new StorageEvent("storage", { key }));
        await Promise.resolve();
      });
    };
    await store("tormvale.systemSettings.v1");
    expect(roster.answers).toHaveLength(2);
    await store(null);
    await store("tormvale.tessirodControlSettings.v1.TSD-1");
    expect(roster.answers).toHaveLength(4);
  });
});
