export { AnalogClock } from "./AnalogClock";
export type { AnalogClockProps } from "./AnalogClock";
export {
  clockTicks,
  conditionReadings,
  conditionsClock,
  conditionsDate,
  countUpValue,
  coursePoint,
  daylightHours,
  hourTickX,
  solarWindowText,
  sunShare,
} from "./conditions";
export type { ConditionReading } from "./conditions";
export { ConditionsPanel } from "./ConditionsPanel";
export { exitApp } from "./exitApp";
export { MainMenu } from "./MainMenu";
export { menuItems } from "./menuItems";
export type { MainMenuProps, MenuItemDefinition, MenuTarget } from "./types";
export { SunPath } from "./SunPath";
export { useCountUp } from "./useCountUp";
export { usePrefersReducedMotion } from "./usePrefersReducedMotion";
export { pageVersion } from "./version";
