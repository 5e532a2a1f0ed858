import { act, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, stubCore, type CoreAnswer, type CoreRequest } from "../../test/accountCore";
import { deferred } from "../../test/deferred";
import { emptyControlSetup, normalizeControlSetup } from "./controlSetup";
import { ControlSetupService, loadRetryMs, signInToLoadText } from "./setupService";
import type { ControlSetup } from "./types";
import { useControlSetup } from "./useControlSetup";
import { SetupErrorTexts } from "./workshopClient";

const robot = "TSD-9651";
const token = "session-token";
const layoutKey = `tormvale.controlQuorvaneLayout.v1.${robot}`;
const bindingsKey = `tormvale.controlProfileBindings.v1.${robot}`;
const activeKey = `tormvale.activeHardwareProfiles.v1.${robot}`;

const profiles = [
  { id: "motion.forward", mode: "axis" },
  { id: "motion.brake", mode: "axis" },
  { id: "beacon.on", mode: "data_stream" },
];

// The real timer, kept before any test installs fake ones, so answers can be
// awaited while the service's own retry timer stays under the test's control.
const realSetTimeout = globalThis.setTimeout;

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => realSetTimeout(resolve, 0));
}

interface Stored {
  revision: number;
  config: Record<string, unknown>;
}

/**
 * A workshop service in the test's hands: it keeps one robot's setup with a
 * revision and answers as the real one does, unless a test plans an answer.
 */
class Workshop {
  stored: Stored | null = null;
  canEdit = true;
  readonly planned: CoreAnswer[] = [];
  readonly requests: CoreRequest[];

  constructor() {
    this.requests = stubCore((request) => this.answer(request));
  }

  store(revision: number, bindings: Record<string, string>): void {
    this.stored = {
      revision,
      config: { widgets: { servo: "native" }, bindings, control_keys: {}, shortcuts: [] },
    };
  }

  get document(): Record<string, unknown> | null {
    return this.stored && { revision: this.stored.revision, ...this.stored.config };
  }

  get puts(): { base_revision: number; config: Record<string, unknown> }[] {
    return this.requests
      .filter((r) => r.init.method === "PUT")
      .map(
        (r) =>
          JSON.parse(r.init.body as string) as {
            base_revision: number;
            config: Record<string, unknown>;
          },
      );
  }

  get gets(): number {
    return this.requests.filter((r) => r.init.method === "GET").length;
  }

  private answer(request: CoreRequest): CoreAnswer {
    const planned = this.planned.shift();
    if (planned !== undefined) return planned;
    if (request.init.method === "GET") {
      return answer(200, {
        success: true,
        control_quorvane: this.document,
        can_edit: this.canEdit,
        board_preset: "tessirod_s3",
        profiles,
      });
    }
    const body = JSON.parse(request.init.body as string) as {
      base_revision: number;
      config: Record<string, unknown>;
    };
    const current = this.stored?.revision ?? 0;
    if (body.base_revision !== current) {
      return answer(409, {
        success: false,
        error: { message: "Saved elsewhere." },
        control_quorvane: this.document,
      });
    }
    this.stored = { revision: current + 1, config: body.config };
    return answer(200, { success: true, control_quorvane: this.document });
  }
}

function setupWith(revision: number, bindings: Record<string, string>): ControlSetup {
  return { ...emptyControlSetup, revision, bindings };
}

let workshop: Workshop;
let logs: string[];
let boards: string[];

function openService(withToken: string | null = token): ControlSetupService {
  const service = new ControlSetupService();
  service.setCallbacks({
    pushLog: (line) => logs.push(line),
    adoptManifestBoard: (b) => boards.push(b),
  });
  service.open(robot, withToken);
  return service;
}

beforeEach(() => {
  workshop = new Workshop();
  logs = [];
  boards = [];
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("loading", () => {
  it("adopts the service's setup and binds the controls", async () => {
    workshop.store(4, { "motion.forward": "motion.forward" });
    localStorage.setItem(activeKey, "[]");
    localStorage.setItem(bindingsKey, '{"motion.forward": "old"}');
    const service = openService();
    expect(service.getView().load).toEqual({ state: "loading" });
    await settle();

    const view = service.getView();
    expect(view.load).toEqual({ state: "ready" });
    expect(view.saved.revision).toBe(4);
    expect(view.draft).toBe(view.saved);
    expect(view.canEdit).toBe(true);
    expect(view.setupProfiles).toEqual(profiles);
    expect(service.readyRef.current).toBe(true);
    expect(service.profileBindingsRef.current).toEqual({ "motion.forward": "motion.forward" });
    expect(boards).toEqual(["tessirod_s3"]);
    expect(logs).toEqual(["QUORVANE SETUP // REVISION 4 LOADED FROM OSTRAND"]);
    // A setup on the service makes the older local records obsolete.
    expect(localStorage.length).toBe(0);
  });

  it("is ready without binding anything when nothing is saved", async () => {
    const service = openService();
    await settle();
    expect(service.getView().load).toEqual({ state: "ready" });
    expect(service.readyRef.current).toBe(false);
    expect(service.getView().saved).toEqual(emptyControlSetup);
    expect(logs).toEqual(["QUORVANE SETUP // NOTHING SAVED FOR THIS TESSIROD YET"]);
  });

  it("asks nothing without a session", async () => {
    const service = openService(null);
    await settle();
    expect(workshop.requests).toHaveLength(0);
    expect(service.getView().load).toEqual({ state: "unavailable", message: signInToLoadText });
    expect(service.getView().canEdit).toBe(false);
  });

  it.each<[string, number, object, string]>([
    ["403", 403, { state: "forbidden", message: SetupErrorTexts.forbidden }, "NO ACCESS"],
    ["404", 404, { state: "unavailable", message: SetupErrorTexts["not-found"] }, "NOT LOADED"],
    ["401", 401, { state: "unavailable", message: SetupErrorTexts.unauthorized }, "NOT LOADED"],
    ["400", 400, { state: "unavailable", message: SetupErrorTexts.rejected }, "NOT LOADED"],
  ])("does not retry a %s", async (_, status, load, label) => {
    vi.useFakeTimers();
    workshop.planned.push(answer(status, {}));
    const service = openService();
    await settle();
    expect(service.getView().load).toEqual(load);
    const message = (load as { message: string }).message.toUpperCase();
    expect(logs).toEqual([`QUORVANE SETUP // ${label} // ${message}`]);
    await vi.advanceTimersByTimeAsync(loadRetryMs * 3);
    expect(workshop.gets).toBe(1);
  });

  it("retries an unavailable service every 15 s until it answers", async () => {
    vi.useFakeTimers();
    workshop.store(2, { "motion.brake": "motion.brake" });
    workshop.planned.push(
      answer(503, { success: false, error: { message: "Maintenance" } }),
      "hang",
    );
    const service = openService();
    await settle();
    expect(service.getView().load).toEqual({ state: "unavailable", message: "Maintenance" });
    expect(logs).toEqual(["QUORVANE SETUP // NOT LOADED // MAINTENANCE"]);

    await vi.advanceTimersByTimeAsync(loadRetryMs - 1);
    expect(workshop.gets).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(workshop.gets).toBe(2);

    // The second attempt hangs; opening the dialog does not start a third
    // while it runs, and a reload replaces it.
    service.openQuorvaneSettings();
    expect(workshop.gets).toBe(2);
    service.reload();
    await settle();
    expect(workshop.gets).toBe(3);
    expect(service.getView().load).toEqual({ state: "ready" });
    expect(service.readyRef.current).toBe(true);
  });

  it("keeps the saved setup but unbinds the controls when a reload fails", async () => {
    workshop.store(3, { "motion.forward": "motion.forward" });
    const service = openService();
    await settle();
    workshop.planned.push(answer(500, {}));
    service.reload();
    expect(service.getView().load).toEqual({ state: "loading" });
    expect(service.readyRef.current).toBe(false);
    await settle();
    expect(service.getView().saved.revision).toBe(3);
    expect(service.profileBindingsRef.current).toEqual({});
    expect(service.getView().canEdit).toBe(false);
    service.close();
  });

  it("drops the answer of a load that a newer one replaced", async () => {
    const first = deferred<Response>();
    workshop.planned.push(first.promise);
    const service = openService();
    workshop.store(6, { "motion.brake": "motion.brake" });
    service.reload();
    await settle();
    expect(service.getView().saved.revision).toBe(6);
    first.resolve(
      answer(200, { success: true, control_quorvane: { revision: 9 }, can_edit: false }),
    );
    await settle();
    expect(service.getView().saved.revision).toBe(6);
    expect(service.getView().canEdit).toBe(true);
    expect(logs).toEqual(["QUORVANE SETUP // REVISION 6 LOADED FROM OSTRAND"]);
  });

  it("ignores a load that brings an older revision than the saved one", async () => {
    workshop.store(5, { "motion.forward": "motion.forward" });
    const service = openService();
    await settle();
    workshop.store(4, {});
    service.reload();
    await settle();
    expect(service.getView().saved.revision).toBe(5);
    expect(service.readyRef.current).toBe(true);
    expect(service.profileBindingsRef.current).toEqual({ "motion.forward": "motion.forward" });
  });

  it("keeps a dirty draft through a newer load and marks the conflict", async () => {
    workshop.store(1, {});
    const service = openService();
    await settle();
    const edit = setupWith(1, { "motion.brake": "motion.brake" });
    service.changeDraft(edit);
    workshop.store(2, { "motion.forward": "motion.forward" });
    service.reload();
    await settle();
    const view = service.getView();
    expect(view.saved.revision).toBe(2);
    expect(view.draft).toBe(edit);
    expect(view.draftDirty).toBe(true);
    expect(view.save).toEqual({ state: "conflict" });
  });

  it("replaces the workshop's profiles with the link's once they arrive", async () => {
    workshop.store(1, { "motion.forward": "motion.forward", "motion.brake": "gone" });
    const service = openService();
    await settle();
    expect(service.boundProfile("motion.forward")).toEqual({ id: "motion.forward", mode: "axis" });
    expect(service.boundProfile("motion.brake")).toBeNull();
    service.applyHardwareProfiles([{ id: "gone", mode: "axis" }]);
    expect(service.getView().hardwareProfiles).toEqual([{ id: "gone", mode: "axis" }]);
    expect(service.getView().setupProfiles).toEqual(profiles);
    expect(service.boundProfile("motion.forward")).toBeNull();
    expect(service.boundProfile("motion.brake")).toEqual({ id: "gone", mode: "axis" });
  });
});

describe("moving an older local setup", () => {
  beforeEach(() => {
    localStorage.setItem(
      bindingsKey,
      JSON.stringify({ "motion.forward": "motion.forward", "motion.left": "gone" }),
    );
    localStorage.setItem(
      layoutKey,
      JSON.stringify({ shortcuts: [{ id: "b", key: "B", profileId: "beacon.on" }] }),
    );
    localStorage.setItem(activeKey, "[]");
  });

  it("stores it over revision 0 and removes the local records", async () => {
    const service = openService();
    await settle();
    expect(workshop.puts).toEqual([
      {
        base_revision: 0,
        config: {
          widgets: { servo: "native" },
          bindings: { "motion.forward": "motion.forward" },
          control_keys: {},
          shortcuts: [
            {
              id: "b",
              key: "B",
              behavior: "trigger",
              profile_id: "beacon.on",
              off_profile_id: "",
              label: "",
            },
          ],
        },
      },
    ]);
    expect(service.getView().saved.revision).toBe(1);
    expect(service.getView().draftDirty).toBe(false);
    expect(service.readyRef.current).toBe(true);
    expect(localStorage.length).toBe(0);
    expect(logs).toEqual([
      "QUORVANE SETUP // MOVING THIS COMPUTER'S SETUP TO THE TESSIROD",
      "QUORVANE SETUP // REVISION 1 SAVED TO THE TESSIROD",
    ]);
  });

  it("loads the other client's setup when that one saved first", async () => {
    // The first read sees nothing; by the time of the move another client has saved.
    workshop.planned.push(
      answer(200, { success: true, control_quorvane: null, can_edit: true, profiles }),
    );
    workshop.store(1, { "motion.brake": "motion.brake" });
    const service = openService();
    await settle();
    expect(service.getView().saved).toEqual(normalizeControlSetup(workshop.document));
    expect(service.getView().draftDirty).toBe(false);
    expect(localStorage.length).toBe(0);
    expect(logs.at(-1)).toBe("QUORVANE SETUP // ANOTHER CLIENT SAVED FIRST // ITS SETUP IS LOADED");
  });

  it("keeps it as unsaved edits when the service cannot store it", async () => {
    workshop.planned.push(
      answer(200, { success: true, control_quorvane: null, can_edit: true, profiles }),
      answer(503, {}),
    );
    const service = openService();
    await settle();
    const view = service.getView();
    expect(view.load).toEqual({ state: "ready" });
    expect(view.saved).toEqual(emptyControlSetup);
    expect(view.draft.bindings).toEqual({ "motion.forward": "motion.forward" });
    expect(view.draftDirty).toBe(true);
    expect(service.readyRef.current).toBe(false);
    expect(localStorage.getItem(bindingsKey)).not.toBeNull();
    expect(localStorage.getItem(activeKey)).toBeNull();
    expect(logs.at(-1)).toBe(
      "QUORVANE SETUP // LOCAL SETUP NOT SAVED // OSTRAND IS UNAVAILABLE. TRY AGAIN. // OPEN SETUP",
    );
  });

  it("leaves the local records alone for a user who may not edit", async () => {
    workshop.canEdit = false;
    const service = openService();
    await settle();
    expect(workshop.puts).toEqual([]);
    expect(service.getView().load).toEqual({ state: "ready" });
    expect(localStorage.getItem(layoutKey)).not.toBeNull();
    expect(localStorage.getItem(bindingsKey)).not.toBeNull();
  });
});

describe("saving", () => {
  async function loaded(revision = 3): Promise<ControlSetupService> {
    workshop.store(revision, { "motion.forward": "motion.forward" });
    const service = openService();
    await settle();
    return service;
  }

  it("stores the draft over the saved revision and runs it", async () => {
    const service = await loaded();
    const edit = setupWith(3, { "motion.brake": "motion.brake" });
    service.changeDraft(edit);
    const saving = service.saveDraft();
    expect(service.getView().save).toEqual({ state: "saving" });
    await saving;
    const view = service.getView();
    expect(workshop.puts.map((p) => p.base_revision)).toEqual([3]);
    expect(view.save).toEqual({ state: "saved" });
    expect(view.saved.revision).toBe(4);
    expect(view.draft).toBe(view.saved);
    expect(service.profileBindingsRef.current).toEqual({ "motion.brake": "motion.brake" });
    expect(logs.at(-1)).toBe("QUORVANE SETUP // REVISION 4 SAVED TO THE TESSIROD");
  });

  it("keeps edits made while the save was on its way", async () => {
    const service = await loaded();
    service.changeDraft(setupWith(3, { "motion.brake": "motion.brake" }));
    const saving = service.saveDraft();
    const later = setupWith(3, { "motion.brake": "motion.brake", "motion.left": "beacon.on" });
    service.changeDraft(later);
    await saving;
    expect(service.getView().saved.revision).toBe(4);
    expect(service.getView().draft).toBe(later);
    expect(service.getView().draftDirty).toBe(true);
  });

  it("keeps the edits on a conflict and saves over the other client's revision next", async () => {
    const service = await loaded(3);
    const edit = setupWith(3, { "motion.brake": "motion.brake" });
    service.changeDraft(edit);
    workshop.store(4, { "motion.forward": "motion.forward", "motion.left": "beacon.on" });
    await service.saveDraft();
    let view = service.getView();
    expect(view.save).toEqual({ state: "conflict" });
    expect(view.saved.revision).toBe(4);
    expect(view.draft).toBe(edit);
    expect(service.profileBindingsRef.current).toEqual({
      "motion.forward": "motion.forward",
      "motion.left": "beacon.on",
    });
    expect(logs.at(-1)).toBe(
      "QUORVANE SETUP // CHANGED ON ANOTHER CLIENT // REVIEW AND SAVE AGAIN",
    );

    // Editing does not clear the conflict; saving again does.
    service.changeDraft(edit);
    expect(service.getView().save).toEqual({ state: "conflict" });
    await service.saveDraft();
    view = service.getView();
    expect(workshop.puts.map((p) => p.base_revision)).toEqual([3, 4]);
    expect(view.save).toEqual({ state: "saved" });
    expect(view.saved.revision).toBe(5);
  });

  it("keeps the running setup on a conflict answer without a readable setup", async () => {
    const service = await loaded(3);
    const saved = service.getView().saved;
    service.changeDraft(setupWith(3, {}));
    workshop.planned.push(answer(409, "conflict"));
    await service.saveDraft();
    expect(service.getView().save).toEqual({ state: "conflict" });
    expect(service.getView().saved).toBe(saved);
    expect(service.readyRef.current).toBe(true);
    expect(service.profileBindingsRef.current).toEqual({ "motion.forward": "motion.forward" });
  });

  it.each<[string, number, boolean]>([
    ["a refusal of the user", 403, false],
    ["a rejected setup", 400, true],
    ["an unavailable service", 503, true],
  ])("reports %s and leaves the setup", async (_, status, canEdit) => {
    const service = await loaded();
    service.changeDraft(setupWith(3, {}));
    workshop.planned.push(answer(status, { success: false, error: { message: "No." } }));
    await service.saveDraft();
    expect(service.getView().save).toEqual({ state: "error", message: "No." });
    expect(service.getView().canEdit).toBe(canEdit);
    expect(service.getView().saved.revision).toBe(3);
    service.changeDraft(setupWith(3, { "motion.left": "x" }));
    expect(service.getView().save).toEqual({ state: "idle" });
  });

  it("sends one save at a time and none without the right to edit", async () => {
    const service = await loaded();
    const hold = deferred<Response>();
    workshop.planned.push(hold.promise);
    service.changeDraft(setupWith(3, {}));
    const first = service.saveDraft();
    await service.saveDraft();
    expect(workshop.puts).toHaveLength(1);
    hold.resolve(answer(403, {}));
    await first;
    await service.saveDraft();
    expect(workshop.puts).toHaveLength(1);
  });

  it("discards the draft back to the saved setup and forgets the local records", async () => {
    const service = await loaded();
    localStorage.setItem(layoutKey, "{}");
    service.changeDraft(setupWith(3, {}));
    service.discardDraft();
    expect(service.getView().draft).toBe(service.getView().saved);
    expect(service.getView().save).toEqual({ state: "idle" });
    expect(localStorage.getItem(layoutKey)).toBeNull();
  });
});

describe("opening the setup dialog", () => {
  it.each<[string, boolean, number, string]>([
    ["refreshes a clean draft in the background", false, 2, "ready"],
    ["leaves a dirty draft as it is", true, 1, "ready"],
  ])("%s", async (_, dirty, gets, state) => {
    workshop.store(1, {});
    const service = openService();
    await settle();
    if (dirty) service.changeDraft(setupWith(1, { "motion.brake": "motion.brake" }));
    service.openQuorvaneSettings();
    expect(service.getView().quorvaneSettingsOpen).toBe(true);
    expect(service.getView().load.state).toBe(state);
    await settle();
    expect(workshop.gets).toBe(gets);
  });

  it("loads again, showing it, when the last load failed", async () => {
    workshop.planned.push(answer(404, {}));
    const service = openService();
    await settle();
    service.openQuorvaneSettings();
    expect(service.getView().load).toEqual({ state: "loading" });
    await settle();
    expect(service.getView().load).toEqual({ state: "ready" });
    service.closeQuorvaneSettings();
    expect(service.getView().quorvaneSettingsOpen).toBe(false);
  });
});

describe("useControlSetup", () => {
  it("loads once the screen mounts, also in strict mode, and stops retrying when it unmounts", async () => {
    vi.useFakeTimers();
    workshop.planned.push(answer(503, {}), answer(503, {}));
    const pushLog = vi.fn();
    const adoptManifestBoard = vi.fn();
    const { result, unmount } = renderHook(
      () => useControlSetup(robot, token, pushLog, adoptManifestBoard),
      { wrapper: StrictMode },
    );
    await act(settle);
    expect(result.current.load).toEqual({
      state: "unavailable",
      message: SetupErrorTexts.unavailable,
    });
    workshop.store(2, { "motion.forward": "motion.forward" });
    await act(() => vi.advanceTimersByTimeAsync(loadRetryMs));
    await act(settle);
    expect(result.current.load).toEqual({ state: "ready" });
    expect(result.current.readyRef.current).toBe(true);
    expect(result.current.boundProfile("motion.forward")).toEqual({
      id: "motion.forward",
      mode: "axis",
    });
    expect(adoptManifestBoard).toHaveBeenCalledWith("tessirod_s3");
    expect(pushLog).toHaveBeenLastCalledWith("QUORVANE SETUP // REVISION 2 LOADED FROM OSTRAND");

    const gets = workshop.gets;
    workshop.planned.push(answer(503, {}));
    act(() => result.current.reload());
    await act(settle);
    unmount();
    await vi.advanceTimersByTimeAsync(loadRetryMs * 2);
    expect(workshop.gets).toBe(gets + 1);
  });

  it("loads again for a new token", async () => {
    workshop.store(1, {});
    const { result, rerender } = renderHook(
      ({ session }) =>
        useControlSetup(
          robot,
          session,
          () => {},
          () => {},
        ),
      { initialProps: { session: null as string | null } },
    );
    await act(settle);
    expect(result.current.load).toEqual({ state: "unavailable", message: signInToLoadText });
    rerender({ session: token });
    await act(settle);
    expect(result.current.load).toEqual({ state: "ready" });
    expect(workshop.gets).toBe(1);
  });
});
