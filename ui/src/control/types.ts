import type { HardwareProfile, ProfileBindings } from "../link";

/** The settings key of a light, as `ControlSettings` stores it. */
export type LightId = "headlight1" | "headlight2" | "auxlight1" | "auxlight2";

/** Headlight levels in percent. */
export type HeadlightLevel = 100 | 75 | 50 | 25;

/** Positions of an auxiliary light strip. */
export type AuxLightPosition = 1 | 2 | 3 | 4;

/** The value of a light's setting: a level for the headlights, a position for the strips. */
export type LightSetting = HeadlightLevel | AuxLightPosition;

/** Stream resolution values offered on the media panel. */
export type Resolution = 5 | 7 | 8;

/** The two positions of the servo rocker. */
export type ServoPosition = 1 | 2;

/** Which lights are switched on. */
export interface AuxState {
  headlight1: boolean;
  headlight2: boolean;
  auxlight1: boolean;
  auxlight2: boolean;
}

/** The chosen level or position of each light. */
export interface LightSettings {
  headlight1: HeadlightLevel;
  headlight2: HeadlightLevel;
  auxlight1: AuxLightPosition;
  auxlight2: AuxLightPosition;
}

/**
 * The operator's local memory of one robot's control surface. The writer
 * always writes every field, in this order.
 */
export interface ControlSettings {
  /** Always 8: the legacy JPEG quality level the camera is asked for. */
  qualityLevel: 8;
  resolution: Resolution;
  /** Percent, an integer from 20 to 100. */
  drivePower: number;
  /** Percent, an integer from 20 to 100. */
  maneuverPower: number;
  servoPosition: ServoPosition;
  /** Degrees, an integer from 0 to 180. */
  servoAngle: number;
  /** The robot was left in stand-by. */
  isFeedPaused: boolean;
  auxState: AuxState;
  lightSettings: LightSettings;
  microphoneEnabled: boolean;
  speakerEnabled: boolean;
  /** Percent, an integer from 0 to 100. */
  speakerVolume: number;
}

/** One light of the control screen. */
export interface LightEntry {
  /** The settings key. */
  id: LightId;
  /** The stem of the light's control ids. */
  base: string;
  label: string;
  /** The levels or positions the light can be set to, in the order offered. */
  settings: readonly LightSetting[];
}

/** One stream resolution of the media panel. */
export interface ResolutionOption {
  label: string;
  detail: string;
  value: Resolution;
}

/** The P4 video profile names that stand for the resolutions. */
export type P4Profile = "544p25" | "720p30" | "1080p30";

export type LeasePhaseName = "standing" | "pending" | "active" | "ended";

/** Where a robot stands in its lease window. */
export interface LeasePhase {
  phase: LeasePhaseName;
  /** Pending: until the window opens; active: until it closes; otherwise 0. */
  remainingMs: number;
  /** Active: the remaining part of the window, 0 to 1; pending: 1; otherwise 0. */
  remainingShare: number;
}

/**
 * The fields of a robot record that its lease phase is read from: a roster
 * record, or the control screen's record with the hub's lease dates.
 */
export interface LeaseRecord {
  accessBasis?: string | null;
  accessStartsAt?: string | null;
  expiresAt?: string | null;
}

export type ServoWidget = "native" | "servo-slider";

export type ShortcutBehavior = "trigger" | "hold" | "toggle";

/** One of the operator's keyboard commands. */
export interface ShortcutRecord {
  /** Unique in the setup; see `isShortcutId`. */
  id: string;
  /** One of `ShortcutKeys`, unique in the setup. */
  key: string;
  /** Profile run by the key, or empty. */
  profileId: string;
  /** Profile that switches a toggle off, or empty. */
  offProfileId: string;
  behavior: ShortcutBehavior;
  /** At most 48 characters; may be empty. */
  label: string;
}

/** What each built-in control and each extra key does on one robot. */
export interface ControlSetup {
  /** The workshop service's revision; 0 means nothing saved. */
  revision: number;
  /** The service's update time as it sent it, at most 40 characters. */
  updatedAt: string | null;
  servoWidget: ServoWidget;
  /** Control id to profile id; unbound controls are absent. */
  bindings: ProfileBindings;
  /** At most 32, in order. */
  shortcuts: readonly ShortcutRecord[];
}

/** One bindable control of the control screen. */
export interface CatalogueEntry {
  id: string;
  label: string;
  group: string;
}

/** The `config` of a save, members in the order the service receives them. */
export interface SerializedControlSetup {
  widgets: { servo: ServoWidget };
  bindings: Record<string, string>;
  control_keys: Record<string, never>;
  shortcuts: {
    id: string;
    key: string;
    behavior: ShortcutBehavior;
    profile_id: string;
    off_profile_id: string;
    label: string;
  }[];
}

/** Why a request to the workshop service failed. */
export type SetupFailureReason =
  "unauthorized" | "forbidden" | "not-found" | "rejected" | "conflict" | "unavailable";

/** A failed request, with the text to show. */
export interface SetupFailure {
  ok: false;
  reason: Exclude<SetupFailureReason, "conflict">;
  message: string;
}

/** A save refused because another client saved a newer revision first. */
export interface SetupConflict {
  ok: false;
  reason: "conflict";
  message: string;
  /** The service's current setup, when its answer held a readable one. */
  latest: ControlSetup | null;
}

/** What the workshop service holds for one robot. */
export interface SetupSnapshot {
  /** Null when nothing is stored. */
  setup: ControlSetup | null;
  canEdit: boolean;
  boardPreset: string | null;
  profiles: HardwareProfile[];
}

export type FetchSetupResult = ({ ok: true } & SetupSnapshot) | SetupFailure;

export type StoreSetupResult = { ok: true; setup: ControlSetup } | SetupConflict | SetupFailure;

/** The older setup kept in local storage: the two records as read, each possibly unusable. */
export interface LegacySetup {
  layout: unknown;
  bindings: unknown;
}

export type SetupLoad =
  | { state: "loading" }
  | { state: "ready" }
  | { state: "unavailable"; message: string }
  | { state: "forbidden"; message: string };

export type SetupSave =
  | { state: "idle" }
  | { state: "saving" }
  | { state: "saved" }
  | { state: "error"; message: string }
  | { state: "conflict" };

/** The four drive directions, in the order they are listed and stopped. */
export type Direction = "Up" | "Down" | "Left" | "Right";

/** What drive input is held and how hard the robot is driven. */
export interface DriveSnapshot {
  /** Percent, 20 to 100; used by `Up`. */
  drivePower: number;
  /** Percent, 20 to 100; used by `Down`, `Left` and `Right`. */
  maneuverPower: number;
  /** Directions held by at least one source. */
  activeDirections: ReadonlySet<Direction>;
  isBraking: boolean;
}

/** The lights and the servo as the screen shows them. */
export interface LightsAndServoSnapshot {
  servoPosition: ServoPosition;
  /** Degrees, 0 to 180. */
  servoAngle: number;
  auxState: AuxState;
  lightSettings: LightSettings;
}

/** A shortcut that names a current profile, with the text its hint shows. */
export interface VisibleShortcut extends ShortcutRecord {
  displayLabel: string;
}

/** Which shortcut keys are down and which toggles are latched on. */
export interface ShortcutSnapshot {
  pressedShortcutKeys: ReadonlySet<string>;
  /** Ids of the toggle shortcuts that are on. */
  activeShortcutIds: ReadonlySet<string>;
}

/** The interface sounds the control hooks play. */
export interface ControlSounds {
  playClick: () => void;
  playWarning: () => void;
}
