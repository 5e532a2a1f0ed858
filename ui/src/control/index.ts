export {
  ControlCatalogue,
  LegacyLightBindings,
  ShortcutKeys,
  boundProfileOf,
  emptyControlSetup,
  isCatalogueId,
  isShortcutId,
  isShortcutKey,
  maxLabelLength,
  maxProfileIdLength,
  maxShortcuts,
  missingProfiles,
  normalizeControlSetup,
  normalizeSetupProfiles,
  sameControlSetup,
  serializeControlSetup,
  servoAngleEligible,
  shortcutEligible,
  withoutControlCharacters,
} from "./controlSetup";
export {
  clampSetting,
  controlSettingsKey,
  defaultControlSettings,
  isFeedPausedStored,
  loadControlSettings,
  repairControlSettings,
  saveControlSettings,
} from "./controlSettings";
export { computeLeasePhase, phaseAllowsControl } from "./leasePhase";
export { migrateLegacySetup, readLegacySetup, removeLegacySetup } from "./legacySetup";
export {
  ControlSetupService,
  loadRetryMs,
  signInToLoadText,
  type ControlSetupCallbacks,
  type ControlSetupView,
} from "./setupService";
export {
  AuxLightPositions,
  HeadlightLevels,
  JpegQualityLevels,
  LightTable,
  P4ProfileByResolution,
  ResolutionOptions,
  fixedQualityLevel,
  jpegQualityFor,
  lightControlId,
  lightEntry,
  lightOffControlId,
  resolutionForP4Profile,
} from "./tables";
export type * from "./types";
export { useControlSetup, type ControlSetupState } from "./useControlSetup";
export { useLeasePhase } from "./useLeasePhase";
export {
  SetupErrorTexts,
  controlSetupUrl,
  fetchControlSetup,
  storeControlSetup,
  unreadableSetupText,
} from "./workshopClient";
export { ControlScreen, leaveDelayMs } from "./ControlScreen";
export {
  DirectionControls,
  Directions,
  DriveController,
  MovementSources,
  oppositeDirection,
  roundPower,
} from "./drive";
export {
  DirectionKeys,
  describeTarget,
  directionOf,
  keyName,
  routeKey,
  type KeyAction,
  type KeyRoutingState,
  type RoutedKey,
} from "./keyboard";
export { LightsAndServoController, lightOffCommand, lightResyncCommands } from "./lightsAndServo";
export { sendIfPassing } from "./profileSender";
export {
  controlFlags,
  effectiveRecord,
  formatLeaseSpan,
  leaseClockStage,
  linkStatus,
  makerClockTime,
  robotStateLabel,
  selectorPlacement,
} from "./screenState";
export { ProfileShortcutsController, visibleShortcuts } from "./shortcuts";
export { useControlKeyboard, type ControlKeyboardOptions } from "./useControlKeyboard";
export { useDriveControl, type DriveControlState } from "./useDriveControl";
export { useLightsAndServo, type LightsAndServoState } from "./useLightsAndServo";
export { useProfileShortcuts, type ProfileShortcutsState } from "./useProfileShortcuts";
