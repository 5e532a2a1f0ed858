export { HudClock, type HudClockProps } from "./HudClock";
export { HudInstruments, type HudInstrumentsProps } from "./HudInstruments";
export {
  batteryLit,
  batteryTone,
  currentFill,
  currentReading,
  dbmText,
  fpsReading,
  linkBars,
  linkTone,
  powerAlerts,
  ringDash,
  shortcutHints,
  thermalFill,
  thermalReading,
  voltageText,
  type Reading,
  type ShortcutHint,
} from "./instruments";
export { LinkInstrument } from "./LinkInstrument";
export { PowerInstrument } from "./PowerInstrument";
export { ShortcutHints } from "./ShortcutHints";
export { digitSegments, segmentPoints } from "./sevenSegment";
export {
  TelemetryState,
  emptyReadings,
  pageScheduler,
  readingLifetimeMs,
  temperatureEaseMs,
} from "./telemetryState";
export { ThermalGauge } from "./ThermalGauge";
export type * from "./types";
export { useTelemetryState, type TelemetryStateHook } from "./useTelemetryState";
export { VideoConsole, type VideoConsoleProps } from "./VideoConsole";
