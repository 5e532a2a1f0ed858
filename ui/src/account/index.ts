export { acceptAuthCallback, judgeAuthCallback, parseAuthCallback } from "./authCallback";
export type { AuthSessionOptions } from "./authSessionController";
export { recordAuthDiagnostic } from "./diagnostics";
export { noSessionData } from "./sessionData";
export {
  loadSessionToken,
  readLogoutStamp,
  removeSessionToken,
  storeSessionToken,
  writeLogoutStamp,
} from "./sessionStore";
export { clearSignInAttempt, createSignInAttempt, readSignInAttempt } from "./signInAttempt";
export { forgetAuthWindowSession, openSignInPage, signInUrl } from "./signInPage";
export { readTokenClaims, tokenSubject } from "./tokenClaims";
export type {
  AuthCallback,
  AuthDiagnosticEvent,
  AuthSession,
  CallbackVerdict,
  LogoutStamp,
  SessionDataPatch,
  SessionDataSource,
  SessionLoad,
  SessionSnapshot,
  SignInAttempt,
  TokenClaims,
} from "./types";
export { useAuthSession } from "./useAuthSession";
export { accountData, loadAccount } from "./accountData";
export { CitizenName, type CitizenNameProps } from "./CitizenName";
export { isImageStoreAddress, parseEntityImage } from "./entityImage";
export { asObject, firstFlag, firstText, isUuid } from "./fields";
export { fetchMarquelle, validateMarquelle } from "./marquelle";
export { clearMarquelleCache, readMarquelleCache, writeMarquelleCache } from "./marquelleCache";
export { MarquelleCanvas, type MarquelleCanvasProps } from "./MarquelleCanvas";
export { renderMarquelle, type RgbaImage } from "./marquelleRender";
export { refreshPresence } from "./presence";
export { presenceRefreshMs, startPresenceRefresh } from "./presenceRefresh";
export { fetchProfile, parseOperatorProfile } from "./profile";
export { clearProfileCache, readProfileCache, writeProfileCache } from "./profileCache";
export { parseRobotRecord, robotAvailability, rosterRows } from "./robotRecord";
export { fetchRoster } from "./roster";
export { clearRosterCache, readRosterCache, writeRosterCache } from "./rosterCache";
export type {
  AccessBasis,
  EntityImage,
  MarquelleArtwork,
  OperatorProfile,
  RobotAvailability,
  RobotRecord,
} from "./types";
export { useActiveMarquelle } from "./useActiveMarquelle";
export { bookSlot, reservationNotConfirmed, type BookableRobot } from "./bookSlot";
export {
  bookingFor,
  onBookingChange,
  onLeaseReload,
  publishBooking,
  requestLeaseReload,
  setBookingOwner,
} from "./bookingStore";
export { formatCountdown } from "./countdown";
export { demoFleet } from "./demoFleet";
export { demoPhotoPeriodMs, startDemoPhotos } from "./demoPhotos";
export { leasesPollPeriodMs, startLeasesPoll } from "./leasesPoll";
export {
  fetchRentalAgreements,
  parseRentalAgreement,
  parseRentalAgreements,
} from "./rentalAgreements";
export {
  isFreePrice,
  isPriceText,
  requireInstant,
  requireRecord,
  requireText,
} from "./rentalChecks";
export {
  bookingFromLeases,
  bookingRobotRecord,
  isActiveRobotRental,
  leaseRobotRecord,
  mergeRentals,
} from "./rentalMerge";
export {
  rentalRequest,
  rentalStatusMessage,
  rentalUnavailableMessage,
  signInToBookMessage,
  slotConflictMessage,
} from "./rentalRequest";
export {
  buildWeekSchedule,
  fetchDemoPhoto,
  fetchWeekSchedule,
  makerDateKey,
  makerWeekStart,
  scheduleWeekKeys,
} from "./schedule";
export type {
  DemoFleetRobot,
  RentalAgreement,
  RentalDeviceKind,
  RentalMode,
  RentalStatus,
  ScheduleDay,
  ScheduleSlot,
  TestDriveBooking,
} from "./types";
export { useDemoPhotos } from "./useDemoPhotos";
export { useRentalLeases } from "./useRentalLeases";
export { useTestDriveBooking } from "./useTestDriveBooking";
export { AccountCard, copiedMs, type AccountCardProps } from "./AccountCard";
export { shortAccountId } from "./accountId";
export { copyText, copyTextFallback } from "./copyText";
export { addressOrigin, isWebAddress, openExternalPage } from "./externalPage";
export { OperatorAccess, type OperatorAccessProps } from "./OperatorAccess";
export { ScheduleClockSwitch, type ScheduleClockSwitchProps } from "./ScheduleClockSwitch";
export { rememberScheduleClock, rememberedScheduleClock } from "./scheduleClockChoice";
export { TestDriveBookedView, type TestDriveBookedViewProps } from "./TestDriveBookedView";
export { TestDriveChoiceView, type TestDriveChoiceViewProps } from "./TestDriveChoiceView";
export { TestDriveDialog, type TestDriveDialogProps } from "./TestDriveDialog";
export { TestDriveDock, type TestDriveDockProps } from "./TestDriveDock";
export { TestDriveScheduleView, type TestDriveScheduleViewProps } from "./TestDriveScheduleView";
export {
  bookingErrorText,
  bookingPhase,
  clockCaption,
  dateText,
  dayCountText,
  dockTexts,
  openSlots,
  slotLabel,
  timeText,
  weekdayAbbreviations,
  weekdayText,
  type BookingPhase,
  type ScheduleClock,
} from "./testDriveText";
