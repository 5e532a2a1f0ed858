export { AppRoot } from "./AppRoot";
export type { AuthSessionState } from "./accountSeams";
export {
  changeRobot,
  enterTestDrive,
  escapeAction,
  goBack,
  isExpiredRental,
  navigateFromMenu,
  openFromMap,
  reconcileSelection,
  selectedRobot,
} from "./navigation";
export { bookingRobotRecord } from "../foundation/records";
export type {
  AccessBasis,
  EntityImage,
  MarquelleArtwork,
  OperatorProfile,
  RobotAvailability,
  RobotRecord,
  TestDriveBooking,
} from "../foundation/records";
export type {
  ControlScreenProps,
  SettingsScreenProps,
  SiteMapProps,
  UpgradeWorkshopProps,
} from "../foundation/screenProps";
export { AppScreen } from "./types";
export type { EscapeAction, NavigationState, Origin, OpenedRobot, PendingTestDrive } from "./types";
export { isWebKitGtk, markWebView } from "./webview";
