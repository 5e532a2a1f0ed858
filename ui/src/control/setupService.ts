// The control setup of one control screen: loads the robot's setup from the
// workshop service, moves an older local setup there once, keeps the dialog's
// working copy and saves it. It is a plain object apart from React, so that
// its ordering rules (newest load wins, one save at a time, revisions never go
// back) are tested without rendering; `useControlSetup` puts it on a screen.

import { removeStored } from "../foundation/storage";
import { activeHardwareProfilesKey } from "../foundation/storageKeys";
import type { HardwareProfile, LinkRef, ProfileBindings } from "../link";
import { boundProfileOf, emptyControlSetup, sameControlSetup } from "./controlSetup";
import { migrateLegacySetup, readLegacySetup, removeLegacySetup } from "./legacySetup";
import type { ControlSetup, LegacySetup, SetupLoad, SetupSave } from "./types";
import { fetchControlSetup, storeControlSetup } from "./workshopClient";

/** A load that found the service unavailable tries again after this long. */
export const loadRetryMs = 15_000;

/** The load state without a session. */
export const signInToLoadText = "Sign in to load the Tessirod setup.";

const logPrefix = "QUORVANE SETUP // ";

/** What the control screen and the setup dialog read. */
export interface ControlSetupView {
  load: SetupLoad;
  canEdit: boolean;
  /** The running setup: what the controls are bound by. */
  saved: ControlSetup;
  /** The dialog's working copy. */
  draft: ControlSetup;
  /** The draft differs from the saved setup. */
  draftDirty: boolean;
  save: SetupSave;
  /** The workshop's profile list. */
  setupProfiles: readonly HardwareProfile[];
  /** The link's profile list once it has arrived, else the workshop's. */
  hardwareProfiles: readonly HardwareProfile[];
  /** The saved setup's bindings. */
  profileBindings: ProfileBindings;
  quorvaneSettingsOpen: boolean;
}

/** What the service calls out to on the screen. */
export interface ControlSetupCallbacks {
  pushLog: (message: string) => void;
  /** Hands the board preset of the workshop's answer to the media hook. */
  adoptManifestBoard: (board: string) => void;
}

function initialView(): ControlSetupView {
  return {
    load: { state: "loading" },
    canEdit: false,
    saved: emptyControlSetup,
    draft: emptyControlSetup,
    draftDirty: false,
    save: { state: "idle" },
    setupProfiles: [],
    hardwareProfiles: [],
    profileBindings: emptyControlSetup.bindings,
    quorvaneSettingsOpen: false,
  };
}

type ViewChange = Partial<
  Omit<ControlSetupView, "draftDirty" | "hardwareProfiles" | "profileBindings">
>;

export class ControlSetupService {
  /** True while the saved setup has a revision above 0: controls may be bound. */
  readonly readyRef: LinkRef<boolean> = { current: false };
  /** The saved bindings, always current, for the drive hook and the link. */
  readonly profileBindingsRef: LinkRef<ProfileBindings> = { current: {} };

  private view = initialView();
  private readonly listeners = new Set<() => void>();
  private callbacks: ControlSetupCallbacks = { pushLog: () => {}, adoptManifestBoard: () => {} };
  private robotId: string | null = null;
  private token: string | null = null;
  private active = false;
  private legacy: LegacySetup | null = null;
  private linkProfiles: readonly HardwareProfile[] | null = null;
  /** The running load; a newer one aborts it, and its answer is then dropped. */
  private run: AbortController | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  /** A save is in flight; the `save` state alone cannot say so once the dialog is edited. */
  private saving = false;

  readonly getView = (): ControlSetupView => this.view;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  setCallbacks(callbacks: ControlSetupCallbacks): void {
    this.callbacks = callbacks;
  }

  /**
   * Shows the setup of `robotId` with the session `token`. A new robot starts
   * from nothing, reading its older local setup once; a new token, or opening
   * again after `close`, loads again.
   */
  open(robotId: string, token: string | null): void {
    const robotChanged = robotId !== this.robotId;
    if (!robotChanged && token === this.token && this.active) return;
    if (robotChanged) {
      this.cancelLoad();
      this.readyRef.current = false;
      this.profileBindingsRef.current = {};
      this.linkProfiles = null;
      this.view = initialView();
      this.legacy = readLegacySetup(robotId);
      this.update({});
    }
    this.robotId = robotId;
    this.token = token;
    this.active = true;
    this.startLoad();
  }

  /** Stops loading; the state stays as it is, and a save in flight still lands. */
  close(): void {
    this.active = false;
    this.cancelLoad();
  }

  readonly changeDraft = (setup: ControlSetup): void => {
    const save = this.view.save.state;
    this.update({
      draft: setup,
      ...(save === "saved" || save === "error" ? { save: { state: "idle" } } : {}),
    });
  };

  readonly discardDraft = (): void => {
    this.forgetLegacy();
    this.update({ draft: this.view.saved, save: { state: "idle" } });
  };

  readonly reload = (): void => {
    if (this.robotId === null) return;
    this.readyRef.current = false;
    this.update({ load: { state: "loading" } });
    this.startLoad();
  };

  /** The link calls this when a renter is granted control, whose setup may have changed. */
  readonly reloadOnGrant = (): void => {
    this.reload();
  };

  readonly openQuorvaneSettings = (): void => {
    this.update({ quorvaneSettingsOpen: true });
    if (this.run !== null || this.robotId === null) return;
    const notReady = this.view.load.state !== "ready";
    if (notReady) this.update({ load: { state: "loading" } });
    // A clean draft is refreshed from the service in the background; a dirty
    // one is shown as the operator left it.
    if (notReady || !this.view.draftDirty) this.startLoad();
  };

  readonly closeQuorvaneSettings = (): void => {
    this.update({ quorvaneSettingsOpen: false });
  };

  /** The robot link hands over the profile list it received; it replaces the workshop's. */
  readonly applyHardwareProfiles = (profiles: readonly HardwareProfile[]): void => {
    this.linkProfiles = profiles;
    this.update({});
  };

  /** The profile of the current list that the saved setup binds the control to. */
  boundProfile(controlId: string): HardwareProfile | null {
    return boundProfileOf(this.view.saved.bindings, this.view.hardwareProfiles, controlId);
  }

  readonly saveDraft = (): Promise<void> => this.storeDraft();

  private async storeDraft(): Promise<void> {
    const { robotId, token } = this;
    if (robotId === null || token === null || token === "") return;
    if (!this.view.canEdit || this.saving) return;
    this.saving = true;
    const sent = this.view.draft;
    this.update({ save: { state: "saving" } });
    const result = await storeControlSetup(robotId, token, this.view.saved.revision, sent);
    this.saving = false;
    // The answer belongs to a robot this service no longer shows.
    if (robotId !== this.robotId) return;

    if (result.ok) {
      // Edits made while the save was on its way stay in the draft.
      const edited = !sameControlSetup(this.view.draft, sent);
      this.forgetLegacy();
      this.setSaved(result.setup, edited ? {} : { draft: result.setup });
      this.update({ save: { state: "saved" } });
      this.log(`REVISION ${result.setup.revision} SAVED TO THE TESSIROD`);
    } else if (result.reason === "conflict") {
      // A 409 without a readable setup says nothing about what is stored, so
      // the running setup stays rather than unbinding every control mid-drive.
      if (result.latest !== null) this.setSaved(result.latest, {});
      this.update({ save: { state: "conflict" } });
      this.log("CHANGED ON ANOTHER CLIENT // REVIEW AND SAVE AGAIN");
    } else {
      this.update({
        ...(result.reason === "forbidden" ? { canEdit: false } : {}),
        save: { state: "error", message: result.message },
      });
    }
  }

  private startLoad(): void {
    this.cancelLoad();
    const run = new AbortController();
    this.run = run;
    void this.load(run);
  }

  private cancelLoad(): void {
    this.run?.abort();
    this.run = null;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private async load(run: AbortController): Promise<void> {
    const { robotId, token } = this;
    if (robotId === null) return;
    this.readyRef.current = false;
    if (token === null || token === "") {
      this.run = null;
      this.profileBindingsRef.current = {};
      this.update({ canEdit: false, load: { state: "unavailable", message: signInToLoadText } });
      return;
    }

    const result = await fetchControlSetup(robotId, token, run.signal);
    if (this.run !== run) return;
    if (!result.ok) {
      this.run = null;
      this.profileBindingsRef.current = {};
      const forbidden = result.reason === "forbidden";
      this.update({
        canEdit: false,
        load: { state: forbidden ? "forbidden" : "unavailable", message: result.message },
      });
      this.log(`${forbidden ? "NO ACCESS" : "NOT LOADED"} // ${result.message.toUpperCase()}`);
      if (result.reason === "unavailable") {
        this.retryTimer = setTimeout(() => {
          this.retryTimer = null;
          this.startLoad();
        }, loadRetryMs);
      }
      return;
    }

    if (result.boardPreset !== null) this.callbacks.adoptManifestBoard(result.boardPreset);
    removeStored("local", activeHardwareProfilesKey(robotId));
    this.update({ setupProfiles: result.profiles, canEdit: result.canEdit });

    const migrated =
      result.setup === null && result.canEdit && this.legacy !== null
        ? migrateLegacySetup(this.legacy, result.profiles)
        : null;
    if (migrated === null) {
      if (result.setup !== null) this.forgetLegacy();
      this.adopt(result.setup ?? emptyControlSetup);
      this.finishLoad();
      this.log(
        result.setup !== null
          ? `REVISION ${result.setup.revision} LOADED FROM OSTRAND`
          : "NOTHING SAVED FOR THIS TESSIROD YET",
      );
      return;
    }

    this.log("MOVING THIS COMPUTER'S SETUP TO THE TESSIROD");
    const stored = await storeControlSetup(robotId, token, 0, migrated);
    if (this.run !== run) return;
    if (stored.ok || stored.reason === "conflict") {
      this.forgetLegacy();
      const adopted = stored.ok ? stored.setup : stored.latest;
      if (adopted !== null) this.adopt(adopted);
      this.log(
        stored.ok
          ? `REVISION ${stored.setup.revision} SAVED TO THE TESSIROD`
          : "ANOTHER CLIENT SAVED FIRST // ITS SETUP IS LOADED",
      );
    } else {
      // The local setup is kept as unsaved edits, so the operator can save it
      // from the dialog once the service takes it.
      this.setSaved(emptyControlSetup, { draft: migrated });
      this.log(`LOCAL SETUP NOT SAVED // ${stored.message.toUpperCase()} // OPEN SETUP`);
    }
    this.finishLoad();
  }

  private finishLoad(): void {
    this.run = null;
    this.syncRefs();
    this.update({ load: { state: "ready" } });
  }

  /**
   * Takes a setup from the service unless it is older than the saved one. A
   * clean draft follows it; a dirty draft stays, and is marked in conflict
   * when the revision under it moved.
   */
  private adopt(setup: ControlSetup): void {
    const { saved, draftDirty } = this.view;
    if (setup.revision < saved.revision) return;
    if (!draftDirty) {
      this.setSaved(setup, { draft: setup });
    } else if (setup.revision !== saved.revision) {
      this.setSaved(setup, { save: { state: "conflict" } });
    } else {
      this.setSaved(setup, {});
    }
  }

  private setSaved(setup: ControlSetup, change: ViewChange): void {
    this.update({ ...change, saved: setup });
    this.syncRefs();
  }

  private syncRefs(): void {
    this.readyRef.current = this.view.saved.revision > 0;
    this.profileBindingsRef.current = this.view.saved.bindings;
  }

  private forgetLegacy(): void {
    if (this.robotId !== null) removeLegacySetup(this.robotId);
    this.legacy = null;
  }

  private log(message: string): void {
    this.callbacks.pushLog(logPrefix + message);
  }

  private update(change: ViewChange): void {
    const next = { ...this.view, ...change };
    this.view = {
      ...next,
      draftDirty: !sameControlSetup(next.draft, next.saved),
      hardwareProfiles: this.linkProfiles ?? next.setupProfiles,
      profileBindings: next.saved.bindings,
    };
    for (const listener of [...this.listeners]) listener();
  }
}
