export {
  brakeControl,
  motionControls,
  sendBrake,
  sendProfileCommand,
  stopAllMotion,
} from "./commands";
export {
  EmitGate,
  canEmit,
  canEmitStop,
  isGatedEvent,
  isStopCommand,
  markStopCommand,
  type EmitPredicate,
} from "./emitGate";
export { checkHubAddress, type HubAddress } from "./hubAddress";
export { LeaseGate, resyncIntervalMs, type GateClock, type LeaseGateOptions } from "./leaseGate";
export {
  hasLeasePermission,
  isServerTimestamp,
  leaseDeadline,
  leaseMargin,
  maxGrantMs,
  minLeaseMarginMs,
  validateLeaseState,
} from "./leaseState";
export {
  maxHardwareProfileIdLength,
  maxHardwareProfileLabelLength,
  maxHardwareProfileModeLength,
  maxHardwareProfiles,
  hardwareProfilesFromRules,
  isMotionProfileId,
  isResyncableProfile,
  parseProfileSync,
} from "./profiles";
export {
  RobotLink,
  connectionTimeoutMs,
  reconnectionAttempts,
  type LinkMedia,
  type LinkProximity,
  type RobotLinkInputs,
} from "./robotLink";
export {
  batteryPercentFromVoltage,
  batterySegmentsFromPercent,
  hasExplicitNull,
  normalizeTelemetry,
  readTelemetryFlag,
  readTelemetryNumber,
  rssiBars,
  telemetryObjects,
  telemetryRobotId,
} from "./telemetry";
export { syncServerTime } from "./timeSync";
export type * from "./types";
export { useLinkState } from "./useLinkState";
export { useRobotLink } from "./useRobotLink";
export { maxHubBinaryBytes, maxHubTextLength } from "./hubLimits";
export { BoundedDecoder, boundedParser } from "./linkParser";
export {
  controlEnabled,
  hubText,
  hubTextLength,
  linkEvents,
  linkLog,
  type ControlConditions,
} from "./vocabulary";
