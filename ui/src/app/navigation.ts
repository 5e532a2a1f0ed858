// The root's navigation rules, kept apart from React so they can be tested
// as tables: which robot a menu choice opens, what going back shows, how the
// selection follows the robot list, and what Escape does on each screen.
// Every function takes the state and returns the next one; none has effects.

import { parseIsoInstant } from "../foundation/isoTime";
import type { MenuTarget } from "./menu/types";
import { bookingRobotRecord, type RobotRecord, type TestDriveBooking } from "../foundation/records";
import {
  AppScreen,
  type EscapeAction,
  type NavigationContext,
  type NavigationState,
  type NavigationStep,
  type PendingTestDrive,
  type RobotListContext,
} from "./types";

export const initialNavigation = (selectedId: string | null): NavigationState => ({
  screen: AppScreen.menu,
  selectedId,
  openedRobot: null,
  origin: "menu",
});

/** A rental whose access has ended at the given server time. */
export function isExpiredRental(robot: RobotRecord, now: number): boolean {
  if (robot.accessBasis !== "renter" || robot.expiresAt === undefined) return false;
  const expires = parseIsoInstant(robot.expiresAt);
  // An expiry that cannot be read is no proof that the access has ended; the
  // service decides when the robot is opened.
  return expires !== null && expires <= now;
}

/**
 * The selected robot: the list's record with the selected id, or, on an open
 * control screen, the robot it was opened on under the current token (a
 * booked robot that the list does not hold yet).
 */
export function selectedRobot(
  state: NavigationState,
  { robots, token }: RobotListContext,
): RobotRecord | null {
  const listed = robots.find((robot) => robot.id === state.selectedId);
  if (listed !== undefined) return listed;
  const opened = state.openedRobot;
  if (
    state.screen === AppScreen.control &&
    opened !== null &&
    opened.token === token &&
    opened.robot.id === state.selectedId
  ) {
    return opened.robot;
  }
  return null;
}

function bookingIsCurrent(booking: TestDriveBooking, now: number): boolean {
  const end = parseIsoInstant(booking.end);
  return end !== null && end > now;
}

function bookedRobot(booking: TestDriveBooking, robots: readonly RobotRecord[]): RobotRecord {
  return robots.find((robot) => robot.id === booking.tessirodId) ?? bookingRobotRecord(booking);
}

function openControl(
  state: NavigationState,
  target: RobotRecord,
  token: string | null,
  origin: NavigationState["origin"],
): NavigationState {
  return {
    screen: AppScreen.control,
    selectedId: target.id,
    openedRobot: { token, robot: target },
    origin,
  };
}

const refused = (state: NavigationState): NavigationStep => ({ state, refused: true });
const step = (state: NavigationState): NavigationStep => ({ state, refused: false });

/**
 * A choice on the main menu. `pending` is the test drive chosen on the menu's
 * dialog; the caller clears it before calling, as it is spent whether or not
 * it applies.
 */
export function navigateFromMenu(
  state: NavigationState,
  target: MenuTarget,
  context: NavigationContext,
  pending: PendingTestDrive | null,
): NavigationStep {
  const { robots, token, now } = context;
  switch (target) {
    case 1: {
      let robot: RobotRecord | null = null;
      if (pending !== null && pending.token === token && bookingIsCurrent(pending.booking, now)) {
        robot = bookedRobot(pending.booking, robots);
      } else {
        const selected = selectedRobot(state, context);
        robot =
          selected !== null && !isExpiredRental(selected, now)
            ? selected
            : (robots.find((candidate) => !isExpiredRental(candidate, now)) ?? null);
      }
      if (robot === null) return refused(state);
      return step(openControl(state, robot, token, "menu"));
    }
    case 2: {
      const selected = selectedRobot(state, context);
      if (selected === null || isExpiredRental(selected, now)) return refused(state);
      return step({ ...state, screen: AppScreen.workshop });
    }
    case 3:
      return step({ ...state, screen: AppScreen.map });
    case 4:
      return step({ ...state, screen: AppScreen.settings });
  }
}

/** Entering control from the menu's test-drive dock or dialog. */
export function enterTestDrive(
  state: NavigationState,
  booking: TestDriveBooking,
  { robots, token, now }: NavigationContext,
): NavigationState {
  if (token === null || !bookingIsCurrent(booking, now)) return state;
  return openControl(state, bookedRobot(booking, robots), token, "menu");
}

/** Opening a robot from the site map. */
export function openFromMap(
  state: NavigationState,
  robotId: string,
  { robots, token, now }: NavigationContext,
): NavigationStep {
  const robot = robots.find((candidate) => candidate.id === robotId);
  if (robot === undefined || isExpiredRental(robot, now)) return refused(state);
  return step(openControl(state, robot, token, "map"));
}

/** Choosing another robot on the control screen, which then opens anew for it. */
export function changeRobot(
  state: NavigationState,
  robotId: string,
  { robots, token }: RobotListContext,
): NavigationState {
  const robot = robots.find((candidate) => candidate.id === robotId);
  if (robot === undefined) return state;
  return { ...state, selectedId: robotId, openedRobot: { token, robot } };
}

/** Going back from a screen with its back key (or Escape on the settings). */
export function goBack(state: NavigationState, from: AppScreen): NavigationState {
  switch (from) {
    case AppScreen.control:
      return {
        ...state,
        openedRobot: null,
        screen: state.origin === "map" ? AppScreen.map : AppScreen.menu,
      };
    case AppScreen.workshop:
      return { ...state, screen: AppScreen.menu };
    default:
      return { ...state, origin: "menu", openedRobot: null, screen: AppScreen.menu };
  }
}

/**
 * Keeps the selection within the robot list once the roster is loaded: a
 * selection that left the list falls back to the first robot (or to none),
 * and a control screen whose robot is gone returns to the menu. An open
 * control screen keeps its robot while it was opened under the current token.
 */
export function reconcileSelection(
  state: NavigationState,
  context: RobotListContext,
): NavigationState {
  const { robots, token } = context;
  if (
    state.screen === AppScreen.control &&
    selectedRobot(state, context) !== null &&
    token !== null &&
    state.openedRobot?.token === token
  ) {
    return state;
  }
  const toMenu = (next: NavigationState): NavigationState =>
    next.screen === AppScreen.control ? { ...next, origin: "menu", screen: AppScreen.menu } : next;
  const first = robots[0];
  if (first !== undefined) {
    if (robots.some((robot) => robot.id === state.selectedId)) return state;
    return { ...toMenu(state), selectedId: first.id };
  }
  const next = toMenu(state);
  return next.selectedId === null && next === state ? state : { ...next, selectedId: null };
}

/** What Escape does at root level; the control screen, workshop and map handle their own. */
export function escapeAction(state: NavigationState, context: RobotListContext): EscapeAction {
  switch (state.screen) {
    case AppScreen.menu:
      return "exit";
    case AppScreen.map:
      return "none";
    case AppScreen.control:
    case AppScreen.workshop:
      return selectedRobot(state, context) !== null ? "none" : "back";
    default:
      return "back";
  }
}
