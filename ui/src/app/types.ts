import type { RobotRecord, TestDriveBooking } from "../foundation/records";

/** The screen the root shows, by number. */
export const AppScreen = {
  menu: 0,
  control: 1,
  workshop: 2,
  map: 3,
  settings: 4,
} as const;
export type AppScreen = (typeof AppScreen)[keyof typeof AppScreen];

/** From where the control screen was opened, so that going back returns there. */
export type Origin = "menu" | "map";

/** The robot on which the control screen was last opened, with the token of that moment. */
export interface OpenedRobot {
  token: string | null;
  robot: RobotRecord;
}

/** A booking chosen on the menu's test-drive dialog for the next choice of item 1. */
export interface PendingTestDrive {
  token: string | null;
  booking: TestDriveBooking;
}

/** Everything the root decides about which screen and robot are shown. */
export interface NavigationState {
  screen: AppScreen;
  selectedId: string | null;
  openedRobot: OpenedRobot | null;
  origin: Origin;
}

/** The robot list and the token the selection is judged against. */
export interface RobotListContext {
  /** The robots the operator may open: the roster with the active rentals merged in. */
  robots: readonly RobotRecord[];
  token: string | null;
}

/** What navigation reads at the moment of a decision. */
export interface NavigationContext extends RobotListContext {
  /** Server time, in milliseconds since the epoch: rentals and bookings end by it. */
  now: number;
}

/** A navigation step's new state, and whether it was refused with the warning sound. */
export interface NavigationStep {
  state: NavigationState;
  refused: boolean;
}

/** What Escape does at root level on the current screen. */
export type EscapeAction = "exit" | "back" | "none";
