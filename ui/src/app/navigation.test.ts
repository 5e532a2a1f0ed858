// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  changeRobot,
  enterTestDrive,
  escapeAction,
  goBack,
  initialNavigation,
  isExpiredRental,
  navigateFromMenu,
  openFromMap,
  reconcileSelection,
  selectedRobot,
} from "./navigation";
import type { RobotRecord, TestDriveBooking } from "../foundation/records";
import { AppScreen, type NavigationContext, type NavigationState } from "./types";

const now = Date.parse("2026-03-07T12:00:00Z");

function robot(id: string, extra: Partial<RobotRecord> = {}): RobotRecord {
  return {
    id,
    name: id,
    unitClass: "FIELD TESSIROD",
    availability: "online",
    accessBasis: "operator",
    accessDetail: "CITY OPERATOR VERIFIED",
    image: null,
    ...extra,
  };
}

const owned = robot("TSD-1000");
const second = robot("TSD-2000");
const expired = robot("TSD-3000", { accessBasis: "renter", expiresAt: "2026-03-07T12:00:00Z" });
const leased = robot("TSD-4000", { accessBasis: "renter", expiresAt: "2026-03-07T12:00:01Z" });

const booking: TestDriveBooking = {
  leaseId: "lease-1",
  slotId: "slot-1",
  start: "2026-03-07T11:30:00Z",
  end: "2026-03-07T12:30:00Z",
  tessirodId: "TSD-9651",
  tessirodName: "pelkor",
  image: null,
};

const ctx = (robots: RobotRecord[], token: string | null = "tok"): NavigationContext => ({
  robots,
  token,
  now,
});

const menuWith = (selectedId: string | null): NavigationState => initialNavigation(selectedId);

describe("isExpiredRental", () => {
  it.each([
    ["an operator's robot", owned, false],
    ["a rental ending exactly now", expired, true],
    ["a rental ending a second later", leased, false],
    ["a rental without an end", robot("X", { accessBasis: "renter" }), false],
    [
      "a rental whose end has no zone",
      robot("X", { accessBasis: "renter", expiresAt: "2026-03-07T11:00:00" }),
      false,
    ],
  ])("%s: %s", (_, record, result) => {
    expect(isExpiredRental(record, now)).toBe(result);
  });
});

describe("menu item 1", () => {
  it.each([
    ["opens the selected robot", [owned, second], "TSD-2000", "TSD-2000"],
    ["opens the first robot without a selection", [owned, second], null, "TSD-1000"],
    [
      "skips an expired selected rental for the first usable record",
      [expired, second],
      "TSD-3000",
      "TSD-2000",
    ],
    ["opens a rental that has not ended yet", [leased], "TSD-4000", "TSD-4000"],
  ])("%s", (_, robots, selectedId, opened) => {
    const { state, refused } = navigateFromMenu(menuWith(selectedId), 1, ctx(robots), null);
    expect(refused).toBe(false);
    expect(state).toEqual({
      screen: AppScreen.control,
      selectedId: opened,
      openedRobot: { token: "tok", robot: robots.find((r) => r.id === opened) },
      origin: "menu",
    });
  });

  it.each([
    ["an empty list", []],
    ["a list of expired rentals only", [expired]],
  ])("is refused with %s and stays on the menu", (_, robots) => {
    const start = menuWith(null);
    const { state, refused } = navigateFromMenu(start, 1, ctx(robots), null);
    expect(refused).toBe(true);
    expect(state).toBe(start);
  });

  it("opens the booked robot of a pending test drive over the selection", () => {
    const pending = { token: "tok", booking };
    const { state } = navigateFromMenu(menuWith("TSD-1000"), 1, ctx([owned]), pending);
    expect(state.selectedId).toBe("TSD-9651");
    // Not in the list yet: the renter record built from the booking.
    expect(state.openedRobot?.robot).toMatchObject({
      id: "TSD-9651",
      name: "PELKOR",
      accessBasis: "renter",
      accessDetail: "LEASE SLOT",
      leaseId: "lease-1",
      accessStartsAt: booking.start,
      expiresAt: booking.end,
    });
  });

  it("prefers the list's own record of the booked robot", () => {
    const listed = robot("TSD-9651", { accessBasis: "renter", expiresAt: booking.end });
    const { state } = navigateFromMenu(menuWith(null), 1, ctx([owned, listed]), {
      token: "tok",
      booking,
    });
    expect(state.openedRobot?.robot).toBe(listed);
  });

  it.each([
    ["of another token", { token: "old", booking }],
    [
      "whose slot has ended",
      { token: "tok", booking: { ...booking, end: "2026-03-07T12:00:00Z" } },
    ],
  ])("ignores a pending test drive %s and goes by the selection", (_, pending) => {
    const { state } = navigateFromMenu(menuWith("TSD-2000"), 1, ctx([owned, second]), pending);
    expect(state.selectedId).toBe("TSD-2000");
  });
});

describe("menu items 2 to 4", () => {
  it.each([
    ["no selected robot", [owned], null],
    ["a selection that is not in the list", [owned], "TSD-9999"],
    ["an expired selected rental", [expired], "TSD-3000"],
  ])("item 2 is refused with %s", (_, robots, selectedId) => {
    expect(navigateFromMenu(menuWith(selectedId), 2, ctx(robots), null).refused).toBe(true);
  });

  it("item 2 opens the workshop of the selected robot, leaving origin and opened robot", () => {
    const start = { ...menuWith("TSD-1000"), origin: "map" as const };
    const { state } = navigateFromMenu(start, 2, ctx([owned]), null);
    expect(state).toEqual({ ...start, screen: AppScreen.workshop });
  });

  it.each([
    [3, AppScreen.map],
    [4, AppScreen.settings],
  ] as const)("item %d shows screen %d even without robots", (target, screen) => {
    const { state, refused } = navigateFromMenu(menuWith(null), target, ctx([]), null);
    expect(refused).toBe(false);
    expect(state.screen).toBe(screen);
  });
});

describe("other ways into control", () => {
  it("enters a live test drive, selecting its robot", () => {
    const state = enterTestDrive(menuWith("TSD-1000"), booking, ctx([owned]));
    expect(state.screen).toBe(AppScreen.control);
    expect(state.selectedId).toBe("TSD-9651");
    expect(state.origin).toBe("menu");
  });

  it.each([
    ["without a token", ctx([owned], null), booking],
    ["after the slot's end", ctx([owned]), { ...booking, end: "2026-03-07T11:59:59Z" }],
  ])("does nothing for a test drive %s", (_, context, b) => {
    const start = menuWith(null);
    expect(enterTestDrive(start, b, context)).toBe(start);
  });

  it("opens a robot from the map and remembers to return there", () => {
    const fromMap = { ...menuWith(null), screen: AppScreen.map };
    const { state } = openFromMap(fromMap, "TSD-2000", ctx([owned, second]));
    expect(state).toMatchObject({
      screen: AppScreen.control,
      selectedId: "TSD-2000",
      origin: "map",
    });
    expect(goBack(state, AppScreen.control)).toMatchObject({
      screen: AppScreen.map,
      openedRobot: null,
      origin: "map",
    });
  });

  it.each([
    ["an unknown robot", "TSD-9999"],
    ["an expired rental", "TSD-3000"],
  ])("refuses to open %s from the map", (_, id) => {
    const fromMap = { ...menuWith(null), screen: AppScreen.map };
    expect(openFromMap(fromMap, id, ctx([owned, expired]))).toEqual({
      state: fromMap,
      refused: true,
    });
  });

  it("changes the robot on the control screen only to one in the list", () => {
    const open = navigateFromMenu(menuWith(null), 1, ctx([owned, second]), null).state;
    const changed = changeRobot(open, "TSD-2000", ctx([owned, second]));
    expect(changed.selectedId).toBe("TSD-2000");
    expect(changed.openedRobot?.robot).toBe(second);
    expect(changeRobot(open, "TSD-9999", ctx([owned, second]))).toBe(open);
  });
});

describe("going back", () => {
  const open = (origin: "menu" | "map"): NavigationState => ({
    screen: AppScreen.control,
    selectedId: "TSD-1000",
    openedRobot: { token: "tok", robot: owned },
    origin,
  });

  it.each([
    [
      "control opened from the menu",
      open("menu"),
      AppScreen.control,
      { screen: 0, origin: "menu", openedRobot: null },
    ],
    [
      "control opened from the map",
      open("map"),
      AppScreen.control,
      { screen: 3, origin: "map", openedRobot: null },
    ],
    [
      "the workshop",
      { ...open("map"), screen: AppScreen.workshop },
      AppScreen.workshop,
      { screen: 0, origin: "map" },
    ],
    [
      "the map",
      { ...open("map"), screen: AppScreen.map },
      AppScreen.map,
      { screen: 0, origin: "menu", openedRobot: null },
    ],
    [
      "the settings",
      { ...open("map"), screen: AppScreen.settings },
      AppScreen.settings,
      { screen: 0, origin: "menu", openedRobot: null },
    ],
  ] as const)("from %s", (_, state, from, expected) => {
    expect(goBack(state, from)).toMatchObject(expected);
  });
});

describe("reconcileSelection", () => {
  it("replaces a stored selection that left the roster by the first robot", () => {
    const state = reconcileSelection(menuWith("TSD-9999"), ctx([second, owned]));
    expect(state.selectedId).toBe("TSD-2000");
  });

  it.each([
    ["a selection in the list", ctx([owned, second]), menuWith("TSD-2000")],
    ["no selection and an empty list", ctx([]), menuWith(null)],
  ])("changes nothing with %s (the same state comes back)", (_, context, state) => {
    expect(reconcileSelection(state, context)).toBe(state);
  });

  it("clears the selection when the list is empty", () => {
    expect(reconcileSelection(menuWith("TSD-1000"), ctx([])).selectedId).toBeNull();
  });

  it("keeps an open control screen on a booked robot the list does not hold yet", () => {
    const open = navigateFromMenu(menuWith(null), 1, ctx([owned]), { token: "tok", booking }).state;
    expect(reconcileSelection(open, ctx([owned]))).toBe(open);
  });

  it.each([
    // Opened under the current token, the screen keeps its robot.
    [
      "its robot left the list",
      ctx([second]),
      { screen: 1, origin: "map", selectedId: "TSD-1000" },
    ],
    // Opened under an old token, it stays only while the new list holds its robot.
    [
      "a new token whose list lacks it",
      ctx([second], "new"),
      { screen: 0, origin: "menu", selectedId: "TSD-2000" },
    ],
    [
      "a new token with an empty list",
      ctx([], "new"),
      { screen: 0, origin: "menu", selectedId: null },
    ],
    [
      "a new token whose list holds it",
      ctx([owned], "new"),
      { screen: 1, origin: "map", selectedId: "TSD-1000" },
    ],
  ] as const)("a control screen after %s", (_, context, expected) => {
    const open: NavigationState = {
      screen: AppScreen.control,
      selectedId: "TSD-1000",
      openedRobot: { token: "tok", robot: owned },
      origin: "map",
    };
    expect(reconcileSelection(open, context)).toMatchObject(expected);
  });

  it("closes a booked robot's control screen opened under an old token", () => {
    const open = navigateFromMenu(menuWith(null), 1, ctx([owned]), { token: "tok", booking }).state;
    expect(reconcileSelection(open, ctx([owned], "new"))).toMatchObject({
      screen: AppScreen.menu,
      selectedId: "TSD-1000",
    });
  });
});

describe("escapeAction and selectedRobot", () => {
  const context = ctx([owned]);
  it.each([
    ["the menu", menuWith(null), "exit"],
    ["the map", { ...menuWith(null), screen: AppScreen.map }, "none"],
    ["the settings", { ...menuWith(null), screen: AppScreen.settings }, "back"],
    ["control with its robot", { ...menuWith("TSD-1000"), screen: AppScreen.control }, "none"],
    [
      "the workshop with its robot",
      { ...menuWith("TSD-1000"), screen: AppScreen.workshop },
      "none",
    ],
    ["control without a robot", { ...menuWith(null), screen: AppScreen.control }, "back"],
    [
      "the workshop without a robot",
      { ...menuWith("TSD-9999"), screen: AppScreen.workshop },
      "back",
    ],
  ] as const)("on %s is %s", (_, state, action) => {
    expect(escapeAction(state, context)).toBe(action);
  });

  it("finds the opened robot only on the control screen and under the same token", () => {
    const open = navigateFromMenu(menuWith(null), 1, ctx([]), { token: "tok", booking }).state;
    expect(selectedRobot(open, ctx([]))?.id).toBe("TSD-9651");
    expect(selectedRobot(open, ctx([], "other"))).toBeNull();
    expect(selectedRobot({ ...open, screen: AppScreen.workshop }, ctx([]))).toBeNull();
  });
});
