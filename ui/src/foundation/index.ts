export { TormvaleApiError, isAbort, isSessionRejected } from "./apiError";
export { apiFetch, coreApiBase } from "./apiFetch";
export { inShell } from "../bridge";
export { authHeaders } from "./authHeaders";
export { deployment } from "./deployment";
export {
  appendEventLog,
  emptyLogEntry,
  eventLogCapacity,
  eventLogEntry,
  eventLogLine,
  eventLogMessageLength,
  lastEventLogEntry,
} from "./eventLog";
export { cutList, cutMark, cutText, forgetLimitReports, reportOverLimit } from "./intakeLimits";
export { parseIsoInstant } from "./isoTime";
export { pollingTimeoutMs, withTimeout } from "./requestTimeout";
export { ServerClock, httpReanchorAgeMs, serverClock } from "./serverClock";
export {
  defaultSystemSettings,
  loadSystemSettings,
  repairSystemSettings,
  saveSystemSettings,
} from "./settings";
export { SoundService, soundService, soundServiceFiles } from "./sound";
export type { InteractionTarget, SoundElement, SoundServiceOptions } from "./sound";
export {
  readStored,
  readStoredJson,
  removeStored,
  writeStored,
  writeStoredJson,
  type StorageArea,
} from "./storage";
export {
  activeHardwareProfilesKey,
  controlProfileBindingsKey,
  controlQuorvaneLayoutKey,
  mediaBoardKey,
  storageKey,
  storageKeys,
  tessirodControlSettingsKey,
  tessirodControlSettingsPrefix,
} from "./storageKeys";
export { readMigratedRecord, type StoredRecordVersions } from "./storageMigration";
export {
  dayMs,
  formatTormvaleClock,
  latinMonthNames,
  latinYearOffset,
  localOffsetLabel,
  tormvaleDayStart,
  tormvaleOffsetMs,
  tormvaleTimeLabel,
  tormvaleTimeParts,
  tormvaleTimeZone,
} from "./tormvaleTime";
export type {
  ClockKind,
  ClockSample,
  Deployment,
  EventLogEntry,
  SystemSettings,
  TormvaleClockText,
  TormvaleTimeParts,
} from "./types";
export { useEventLog, type EventLog } from "./useEventLog";
export { useServerNow } from "./useServerNow";
export { useTormvaleClockNow } from "./useTormvaleClockNow";
