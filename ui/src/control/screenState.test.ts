import { describe, expect, it } from "vitest";
import type { RobotRecord } from "../foundation/records";
import type { LeaseState, ProfileSync } from "../link";
import {
  controlFlags,
  effectiveRecord,
  formatLeaseSpan,
  leaseClockStage,
  leaseCountdown,
  linkStatus,
  makerClockTime,
  nextObservedLease,
  ringDash,
  robotStateLabel,
  selectorPlacement,
  videoFlags,
  type ControlConditionsInput,
  type VideoConditionsInput,
} from "./screenState";

const robot: RobotRecord = {
  id: "TSD-9651",
  name: "PELKOR",
  unitClass: "FIELD TESSIROD",
  availability: "online",
  accessBasis: "operator",
  accessDetail: "",
  image: null,
};

const lease = {
  leaseId: "lease-1",
  startedAt: "2026-03-07T10:00:00.000Z",
  expiresAt: "2026-03-07T11:00:00.000Z",
};

function grant(fields: Partial<LeaseState>): LeaseState {
  return {
    protocolVersion: 1,
    deviceId: robot.id,
    serverTime: "2026-03-07T10:30:00.000Z",
    accessBasis: "operator",
    canControl: true,
    canObserve: false,
    validUntil: "2026-03-07T10:30:05.000Z",
    lease: null,
    ...fields,
  };
}

describe("effectiveRecord", () => {
  it("takes a renter's dates from the hub's lease over the roster's", () => {
    const renter = { ...robot, accessBasis: "renter" as const, expiresAt: "2026-03-07T09:00:00Z" };
    expect(effectiveRecord(renter, grant({ accessBasis: null, lease }))).toMatchObject({
      accessBasis: "renter",
      leaseId: "lease-1",
      accessStartsAt: lease.startedAt,
      expiresAt: lease.expiresAt,
    });
    expect(effectiveRecord(robot, grant({ accessBasis: "renter", lease }))).toMatchObject({
      accessBasis: "renter",
      accessStartsAt: lease.startedAt,
    });
  });

  it.each([
    ["no grant", null, robot],
    [
      "a registrar grant",
      grant({ accessBasis: "registrar" }),
      { ...robot, accessBasis: "registrar" },
    ],
    ["a grant with no basis for an operator", grant({ accessBasis: null }), robot],
  ])("with %s", (_, leaseState, expected) => {
    expect(effectiveRecord(robot, leaseState)).toEqual(expected);
  });
});

describe("nextObservedLease", () => {
  it.each([
    [
      "an observe grant starts watching its lease",
      null,
      grant({ canControl: false, canObserve: true, lease }),
      lease,
    ],
    ["a control grant ends watching", lease, grant({ canControl: true }), null],
    ["a grant without rights changes nothing", lease, grant({ canControl: false }), lease],
    ["no grant changes nothing", lease, null, lease],
  ])("%s", (_, current, leaseState, expected) => {
    expect(nextObservedLease(current, leaseState)).toEqual(expected);
  });
});

describe("controlFlags", () => {
  const ready: ControlConditionsInput = {
    isConnected: true,
    hasControlGrant: true,
    isTessirodOnline: true,
    isExiting: false,
    leaseOpen: true,
    isFeedPaused: false,
    setupLoaded: true,
    savedRevision: 3,
    profileSync: { sync_id: "s", state: "ready" },
  };
  const pending: ProfileSync = { sync_id: "s", state: "pending" };

  it.each<[string, Partial<ControlConditionsInput>, [boolean, boolean, boolean]]>([
    ["everything in place", {}, [true, true, true]],
    ["no profile sync yet", { profileSync: null }, [true, true, true]],
    [
      "a sync that has been sent",
      { profileSync: { sync_id: "s", state: "sent" } },
      [true, true, true],
    ],
    ["the link down", { isConnected: false }, [false, false, false]],
    ["no control grant", { hasControlGrant: false }, [false, false, false]],
    ["the robot offline", { isTessirodOnline: false }, [false, false, false]],
    ["the screen leaving", { isExiting: true }, [false, false, false]],
    ["the lease closed", { leaseOpen: false }, [false, false, false]],
    ["stand-by", { isFeedPaused: true }, [true, false, false]],
    ["the setup still loading", { setupLoaded: false }, [true, true, false]],
    ["nothing saved for the robot", { savedRevision: 0 }, [true, true, false]],
    ["the profile sync pending", { profileSync: pending }, [true, true, false]],
  ])("%s: target, media, controls", (_, change, [target, media, controls]) => {
    const flags = controlFlags({ ...ready, ...change });
    expect([flags.targetAvailable, flags.mediaControl, flags.canControl]).toEqual([
      target,
      media,
      controls,
    ]);
  });
});

describe("videoFlags", () => {
  const p4Showing: VideoConditionsInput = {
    p4Available: true,
    p4Hardware: false,
    boardKnown: true,
    p4Video: true,
    jpegVideo: false,
    jpegFps: 0,
    p4StreamFps: 29,
    isFeedPaused: false,
    leaseOpen: true,
    observation: false,
  };
  // [case, changes, p4VideoHidden, canvasHidden, showPlaceholder, showsStreamLog, hudFps]
  it.each([
    ["P4 video showing", {}, false, true, false, false, 29],
    ["P4 before its video", { p4Video: false }, true, true, true, false, null],
    [
      "P4 board from a preset only",
      { p4Available: false, p4Hardware: true },
      false,
      true,
      false,
      false,
      29,
    ],
    ["P4 in stand-by", { isFeedPaused: true }, true, true, false, false, null],
    ["P4 outside the lease", { leaseOpen: false }, true, true, false, false, 29],
    ["P4 watched by an observer", { observation: true }, false, true, false, true, 29],
    [
      "board not yet known",
      { p4Available: false, boardKnown: false, p4Video: false },
      true,
      true,
      true,
      false,
      null,
    ],
    [
      "legacy board, no frame",
      { p4Available: false, p4Video: false },
      true,
      true,
      true,
      true,
      null,
    ],
    [
      "legacy board with frames",
      { p4Available: false, p4Video: false, jpegVideo: true, jpegFps: 12 },
      true,
      false,
      false,
      true,
      12,
    ],
    [
      "legacy board at 0 fps",
      { p4Available: false, p4Video: false, jpegVideo: true },
      true,
      false,
      false,
      true,
      null,
    ],
  ] as const)(
    "%s",
    (_name, changes, p4VideoHidden, canvasHidden, showPlaceholder, showsStreamLog, hudFps) => {
      expect(videoFlags({ ...p4Showing, ...changes })).toMatchObject({
        p4VideoHidden,
        canvasHidden,
        showPlaceholder,
        showsStreamLog,
        hudFps,
      });
    },
  );
});

describe("linkStatus", () => {
  const state = {
    isExiting: false,
    isConnecting: false,
    isConnected: true,
    isTessirodOnline: true,
  };

  it.each([
    [{ isExiting: true, isConnecting: true }, "STANDING DOWN", "linking"],
    [{ isConnecting: true }, "LINKING", "linking"],
    [{}, "DEVICE ONLINE", "online"],
    [{ isTessirodOnline: false }, "DEVICE OFFLINE", "offline"],
    [{ isTessirodOnline: false, isConnected: false }, "LINK OFFLINE", "offline"],
    [
      {
        isTessirodOnline: false,
        isConnected: false,
        linkFault: { reason: "hub unreachable // invalid hub address", gaveUp: false },
      },
      "LINK OFFLINE // HUB UNREACHABLE // INVALID HUB ADDRESS",
      "offline",
    ],
    [
      {
        isTessirodOnline: false,
        isConnected: false,
        linkFault: { reason: "RETRIES EXHAUSTED", gaveUp: true },
      },
      "LINK OFFLINE // RELINK TO RETRY",
      "offline",
    ],
    // A fault left from before does not outlive a new attempt.
    [
      { isConnecting: true, linkFault: { reason: "RETRIES EXHAUSTED", gaveUp: true } },
      "LINKING",
      "linking",
    ],
  ])("%o reads %s", (change, label, tone) => {
    expect(linkStatus({ ...state, ...change })).toEqual({ label, tone });
  });
});

describe("lease clock", () => {
  it.each([
    ["pending", 90_000_000, "pending"],
    ["active", 300_001, "active"],
    ["active", 300_000, "warning"],
    ["active", 60_001, "warning"],
    ["active", 60_000, "final"],
    ["ended", 0, "ended"],
    ["standing", 0, "ended"],
  ] as const)("%s with %d ms left is %s", (phase, remainingMs, stage) => {
    expect(leaseClockStage({ phase, remainingMs, remainingShare: 0.5 })).toBe(stage);
  });

  it.each([
    [61_001, "00:01:02"],
    [61_000, "00:01:01"],
    [1, "00:00:01"],
    [0, "00:00:00"],
  ])("counts %d ms down as %s", (ms, text) => {
    expect(leaseCountdown(ms)).toBe(text);
  });

  it.each([
    [1, "94.25 94.25"],
    [0.5, "47.12 94.25"],
    [0, "0.00 94.25"],
  ])("draws a share of %d as the dash %s", (share, dash) => {
    expect(ringDash(share)).toBe(dash);
  });
});

describe("robot selector", () => {
  it.each([
    [0, "00H 00M"],
    [1, "00H 01M"],
    [(5 * 60 + 7) * 60_000, "05H 07M"],
    [(5 * 60 + 6) * 60_000 + 1, "05H 07M"],
    [(2 * 1440 + 5 * 60 + 30) * 60_000, "2D 05H"],
    [-5, "00H 00M"],
  ])("a span of %d ms reads %s", (ms, text) => {
    expect(formatLeaseSpan(ms)).toBe(text);
  });

  const now = Date.parse("2026-03-07T10:30:00.000Z");
  const renter = (startedAt: string, expiresAt: string): RobotRecord => ({
    ...robot,
    accessBasis: "renter",
    accessStartsAt: startedAt,
    expiresAt,
  });

  it.each([
    [renter("2026-03-07T12:00:00Z", "2026-03-07T13:00:00Z"), "lease", "OPENS IN 01H 30M"],
    [renter("2026-03-07T10:00:00Z", "2026-03-07T10:35:00Z"), "lease", "LEASE 00H 05M"],
    [renter("2026-03-07T09:00:00Z", "2026-03-07T10:00:00Z"), "offline", "LEASE ENDED"],
    [{ ...robot, availability: "maintenance" as const }, "maintenance", "MAINTENANCE"],
    [{ ...robot, availability: "offline" as const }, "offline", "OFFLINE"],
  ])("labels a robot %#", (record, tone, text) => {
    expect(robotStateLabel(record, now)).toEqual({ tone, text });
  });

  it.each([
    [
      "a narrow trigger near the right edge",
      { left: 700, bottom: 80, width: 300 },
      800,
      { left: 428, top: 90, width: 360 },
    ],
    [
      "a wide trigger",
      { left: 40, bottom: 60, width: 520 },
      1280,
      { left: 40, top: 70, width: 460 },
    ],
    [
      "a trigger left of the margin",
      { left: 2, bottom: 60, width: 400 },
      1280,
      { left: 12, top: 70, width: 400 },
    ],
  ])("places the list under %s", (_, trigger, windowWidth, placement) => {
    expect(selectorPlacement(trigger, windowWidth)).toEqual(placement);
  });
});

describe("makerClockTime", () => {
  it.each([
    ["2026-03-07T10:05:00.000Z", "17:05"],
    ["2026-03-07T20:00:00Z", "03:00"],
    ["", "--:--"],
    [null, "--:--"],
    ["not a time", "--:--"],
  ])("%j reads %s", (iso, text) => {
    expect(makerClockTime(iso)).toBe(text);
  });
});
