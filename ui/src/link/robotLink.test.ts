import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { cutMark, forgetLimitReports } from "../foundation/intakeLimits";
import { ServerClock } from "../foundation/serverClock";
import { sendBrake, sendProfileCommand } from "./commands";
import { canEmit, canEmitStop } from "./emitGate";
import { RobotLink, type RobotLinkInputs } from "./robotLink";
import {
  answerAck,
  FakePage,
  FakeSocket,
  flushPromises,
  hubEpoch,
  iso,
  linkStops,
  recordingLinkState,
  testBindings,
  testRobot,
} from "./testSupport";
import type { LinkConnectionOptions, LinkState } from "./types";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

interface FixtureOptions {
  hubUrl?: string;
  p4?: boolean;
  createConnection?: RobotLinkInputs["createConnection"];
}

/** A link over a fake socket whose every callback and state write is recorded in order. */
function fixture(options: FixtureOptions = {}) {
  const base = Date.now();
  const monotonic = () => Date.now() - base;
  const hubNow = () => hubEpoch + monotonic();
  const socket = new FakeSocket();
  const calls: string[] = [];
  const logs: string[] = [];
  const state: Record<string, unknown> = {};
  const connections: { url: string; options: LinkConnectionOptions }[] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push(
        args.length === 0 ? name : `${name}(${args.map((a) => JSON.stringify(a)).join(",")})`,
      );
    };
  const link: LinkState = {
    ...recordingLinkState(state),
    relinkTimerRef: { current: setTimeout(() => calls.push("relink fired"), 120) },
  };

  const refs = {
    exitingRef: { current: false },
    exitTimerRef: {
      current: setTimeout(() => calls.push("exit fired"), 120) as ReturnType<
        typeof setTimeout
      > | null,
    },
    feedPausedRef: { current: false },
    leaseOpenRef: { current: true },
    setupReadyRef: { current: true },
    controlEnabledRef: { current: true },
    profileBindingsRef: { current: testBindings },
    movementSourcesRef: { current: new Map([["Up", new Set(["key:W"])]]) },
    p4AvailableRef: { current: options.p4 ?? false },
  };

  const inputs: RobotLinkInputs = {
    hubUrl: options.hubUrl ?? "http://127.0.0.1:47812",
    authToken: "session-token",
    robotId: testRobot,
    link,
    pushLog: (message) => logs.push(message),
    ...refs,
    reloadSetupOnGrant: record("reloadSetupOnGrant"),
    applyHardwareProfiles: record("applyHardwareProfiles"),
    clearLocalMovement: record("clearLocalMovement"),
    clearTelemetry: record("clearTelemetry"),
    applyTelemetry: record("applyTelemetry"),
    media: {
      clearStreamRate: record("clearStreamRate"),
      clearVideo: record("clearVideo"),
      drawJpegFrame: (frame, isDisposed) =>
        calls.push(`drawJpegFrame(${String(frame)},${isDisposed()})`),
      applyStreamTelemetry: (objects) => calls.push(`applyStreamTelemetry(${objects.length})`),
      attachP4Controller: (s) => {
        calls.push("attachP4Controller");
        // The media session announces itself on every connect, before the link.
        s.on("connect", () => s.emit("video:discover"));
      },
      detachP4Controller: record("detachP4Controller"),
      closeP4Session: record("closeP4Session"),
      resumeP4Session: record("resumeP4Session"),
      resumeLegacyMedia: () => calls.push("resumeLegacyMedia"),
      adoptLinkBoard: record("adoptLinkBoard"),
      p4AvailableRef: refs.p4AvailableRef,
    },
    proximity: {
      resetCalvorn: record("resetCalvorn"),
      clearBleTimer: record("clearBleTimer"),
      attachCalvorn: (_s, isDisposed) => calls.push(`attachCalvorn(${isDisposed()})`),
    },
    createConnection:
      options.createConnection ??
      ((url, connectionOptions) => {
        connections.push({ url, options: connectionOptions });
        return socket;
      }),
    clock: new ServerClock(monotonic),
    monotonic,
    environment: new FakePage(),
    wallClock: () => Date.now(),
  };

  const robotLink = new RobotLink(inputs);
  const takeCalls = () => calls.splice(0, calls.length);
  const takeLogs = () => logs.splice(0, logs.length);

  /** Connects, authenticates, grants control and synchronises. */
  const openGrant = async (fields: Record<string, unknown> = {}) => {
    socket.open();
    socket.receive("auth_state", { status: "success" });
    socket.receive("lease_state", {
      protocolVersion: 1,
      deviceId: testRobot,
      serverTime: iso(hubNow()),
      accessBasis: "operator",
      canControl: true,
      canObserve: false,
      validUntil: iso(hubNow() + 4_000),
      lease: null,
      ...fields,
    });
    for (const entry of socket.takePending("time:sync")) {
      answerAck(entry, {
        protocolVersion: 1,
        serverReceivedAt: iso(hubNow()),
        serverSentAt: iso(hubNow()),
      });
    }
    await flushPromises();
  };

  return {
    robotLink,
    inputs,
    socket,
    state,
    refs,
    calls,
    takeCalls,
    takeLogs,
    connections,
    openGrant,
    hubNow,
  };
}

describe("start", () => {
  it("resets the screen's link state, logs, and opens the hub with exactly the link's options", () => {
    const f = fixture({ hubUrl: "http://127.0.0.1:47812/robots?x=1" });
    f.robotLink.start();
    expect(f.refs.controlEnabledRef.current).toBe(false);
    expect(f.state).toEqual({
      leaseState: null,
      hasControlGrant: false,
      hasMediaGrant: false,
      isConnecting: true,
      isConnected: false,
      isTessirodOnline: false,
      profileSync: null,
      linkFault: null,
    });
    expect(f.takeLogs()).toEqual(["CONTROL LINK // CONNECTING"]);
    expect(f.connections).toEqual([
      {
        url: "http://127.0.0.1:47812/robots?x=1",
        options: {
          autoConnect: false,
          transports: ["websocket", "polling"],
          withCredentials: true,
          auth: { accessToken: "session-token" },
          reconnection: true,
          reconnectionAttempts: 5,
          timeout: 10_000,
          forceNew: true,
        },
      },
    ]);
    expect(f.inputs.link.socketRef.current).toBe(f.socket);
    expect(f.socket.connectCalls).toBe(1);
    expect(f.takeCalls()).toEqual([
      "clearLocalMovement",
      "clearTelemetry",
      "clearStreamRate",
      "resetCalvorn",
      "clearVideo(false)",
      "attachP4Controller",
      "attachCalvorn(false)",
    ]);
  });

  it.each([
    [
      "a plain address off this computer",
      "http://hub.example.test",
      "hub address must use https or wss",
    ],
    ["a malformed address", "hub:47812:", "invalid hub address"],
    ["an address with user info", "https://127.0.0.1@hub.example.test", "invalid hub address"],
  ])("never sends the token to %s: it logs and stays disconnected", (_name, hubUrl, message) => {
    const f = fixture({ hubUrl });
    expect(() => f.robotLink.start()).not.toThrow();
    expect(f.connections).toEqual([]);
    expect(f.takeLogs()).toEqual([
      "CONTROL LINK // CONNECTING",
      `CONTROL LINK // HUB UNREACHABLE // ${message}`,
    ]);
    expect(f.state).toMatchObject({
      isConnecting: false,
      isConnected: false,
      linkFault: { reason: `HUB UNREACHABLE // ${message}`, gaveUp: false },
    });
    expect(() => f.robotLink.dispose()).not.toThrow();
  });

  it("logs a connection that cannot be created instead of throwing", () => {
    const f = fixture({
      createConnection: () => {
        throw new Error("no transport");
      },
    });
    expect(() => f.robotLink.start()).not.toThrow();
    expect(f.takeLogs()).toEqual([
      "CONTROL LINK // CONNECTING",
      "CONTROL LINK // HUB UNREACHABLE // no transport",
    ]);
  });
});

describe("connection events", () => {
  it("on connect announces the robot after the media session's discovery", () => {
    const f = fixture();
    f.robotLink.start();
    f.takeLogs();
    f.socket.open();
    expect(f.state).toMatchObject({
      hasControlGrant: false,
      isConnected: true,
      isConnecting: false,
    });
    expect(f.takeLogs()).toEqual(["CONTROL LINK // HUB CHANNEL ESTABLISHED"]);
    expect(f.socket.takeSent()).toEqual([
      { event: "video:discover", args: [] },
      { event: "auth_wendrell", args: [{ tessirod_id: testRobot }] },
      { event: "video:discover", args: [] },
    ]);
  });

  it("logs every failed attempt and marks the next one", () => {
    const f = fixture();
    f.robotLink.start();
    f.takeLogs();
    f.refs.controlEnabledRef.current = true;
    f.socket.receive("connect_error", new Error("xhr poll error"));
    expect(f.takeLogs()).toEqual(["CONTROL LINK // HUB UNREACHABLE // xhr poll error"]);
    expect(f.refs.controlEnabledRef.current).toBe(false);
    expect(f.state).toMatchObject({ isConnecting: false, isConnected: false });
    f.socket.reconnectAttempt(1);
    expect(f.state.isConnecting).toBe(true);
  });

  it("keeps why it is down until it connects, and says when it has given up", () => {
    const f = fixture();
    f.robotLink.start();
    expect(f.state.linkFault).toBeNull();
    f.socket.receive("connect_error", new Error("xhr poll error"));
    expect(f.state.linkFault).toEqual({
      reason: "HUB UNREACHABLE // xhr poll error",
      gaveUp: false,
    });
    f.takeLogs();
    f.socket.reconnectAttempt(5);
    f.socket.reconnectFailed();
    expect(f.takeLogs()).toEqual(["CONTROL LINK // RETRIES EXHAUSTED // PRESS RELINK TO RETRY"]);
    expect(f.state).toMatchObject({
      isConnecting: false,
      linkFault: { reason: "RETRIES EXHAUSTED", gaveUp: true },
    });
    f.socket.open();
    expect(f.state.linkFault).toBeNull();
    f.socket.drop("ping timeout");
    expect(f.state.linkFault).toEqual({
      reason: "CONNECTION LOST // ping timeout",
      gaveUp: false,
    });
    f.robotLink.dispose();
    f.socket.reconnectFailed();
    expect(f.state.linkFault).toEqual({
      reason: "CONNECTION LOST // ping timeout",
      gaveUp: false,
    });
  });

  it("on disconnect revokes first, then resets the robot's state and logs the reason", async () => {
    const f = fixture();
    f.robotLink.start();
    await f.openGrant();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
    f.socket.receive("hardware_profiles", {
      tessirod_id: testRobot,
      rules: [],
      sync: { sync_id: "s1", state: "ready" },
    });
    f.takeCalls();
    f.takeLogs();
    f.socket.drop("transport close");
    expect(f.takeLogs()).toEqual(["CONTROL LINK // CONNECTION LOST // transport close"]);
    expect(f.state).toMatchObject({
      hasControlGrant: false,
      hasMediaGrant: false,
      isConnected: false,
      isTessirodOnline: false,
      isConnecting: false,
      profileSync: null,
    });
    const calls = f.takeCalls();
    expect(calls.indexOf('closeP4Session("permission_lost","disconnect")')).toBe(5);
    expect(calls.slice(6)).toEqual([
      "clearLocalMovement",
      "clearTelemetry",
      "clearStreamRate",
      "resetCalvorn",
      "clearVideo(false)",
    ]);
  });
});

describe("robot status and telemetry", () => {
  it("ignores events of another robot", () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.takeLogs();
    f.takeCalls();
    f.socket.receive("tessirod_status", { tessirod_id: "TSD-0001", status: "online" });
    f.socket.receive("hardware_profiles", { tessirod_id: "TSD-0001", rules: [] });
    f.socket.receive("tessirod_telemetry", { tessirod_id: "TSD-0001", seq: 1 });
    expect(f.takeLogs()).toEqual([]);
    expect(f.takeCalls()).toEqual([]);
  });

  it("brings the robot online by its status, counts the status fields as telemetry and resumes media", () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.takeLogs();
    f.takeCalls();
    f.socket.takeSent();
    f.socket.receive("tessirod_status", {
      tessirod_id: testRobot,
      status: "online",
      voltage: 12.6,
    });
    expect(f.takeLogs()).toEqual([`TARGET ${testRobot} // ONLINE`]);
    expect(f.state.isTessirodOnline).toBe(true);
    expect(f.takeCalls()).toEqual([
      "applyStreamTelemetry(1)",
      'applyTelemetry({"voltageV":12.6,"batterySegments":10})',
      "resumeLegacyMedia",
      "resumeP4Session",
    ]);
    expect(f.socket.takeSent()).toEqual([{ event: "video:discover", args: [] }]);
  });

  it("takes any status other than online as offline: stops motion and closes the session", async () => {
    const f = fixture();
    f.robotLink.start();
    await f.openGrant();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
    f.socket.receive("hardware_profiles", {
      tessirod_id: testRobot,
      rules: [],
      sync: { sync_id: "s1", state: "ready" },
    });
    f.takeLogs();
    f.takeCalls();
    f.socket.takeSent();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "offline" });
    expect(f.takeLogs()).toEqual([`TARGET ${testRobot} // OFFLINE`]);
    expect(f.state).toMatchObject({ isTessirodOnline: false, profileSync: null });
    expect(f.refs.controlEnabledRef.current).toBe(false);
    expect(f.socket.takeSent()).toEqual(linkStops.slice(0, 4));
    expect(f.takeCalls()).toEqual([
      "clearLocalMovement",
      "clearTelemetry",
      "clearStreamRate",
      "resetCalvorn",
      "clearVideo(false)",
      'closeP4Session("device_offline")',
    ]);
  });

  it.each([
    ["seq 7 then 8, 5,000 ms apart", 7, 8, 5_000, true],
    ["seq 7 then 8, 5,001 ms apart", 7, 8, 5_001, false],
    ["the same seq twice", 7, 7, 10, false],
    ["no seq, then a seq", undefined, 8, 10, false],
    ["a seq that is no integer", 7.5, 8, 10, false],
  ])("telemetry with %s brings the robot online: %s", (_name, first, second, gap, online) => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.takeLogs();
    f.takeCalls();
    f.socket.receive("tessirod_telemetry", { tessirod_id: testRobot, seq: first, temp: 30 });
    vi.advanceTimersByTime(gap);
    f.socket.receive("telemetry", { data: { robot_id: testRobot }, seq: second, temp: 31 });
    expect(f.state.isTessirodOnline === true).toBe(online);
    expect(f.takeLogs()).toEqual(online ? [`TARGET ${testRobot} // ONLINE (LIVE TELEMETRY)`] : []);
    // The packet that brought the robot online is shown; nothing before it.
    expect(f.takeCalls().filter((c) => c.startsWith("applyTelemetry"))).toEqual(
      online ? ['applyTelemetry({"temperature":31})'] : [],
    );
  });

  it("shows telemetry without a robot id once the robot is online, and none of another robot", () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
    f.takeCalls();
    f.socket.receive("telemetry", { rssi: -40 });
    f.socket.receive("telemetry", { robotId: "TSD-0001", rssi: -41 });
    expect(f.takeCalls().filter((c) => c.startsWith("applyTelemetry"))).toEqual([
      'applyTelemetry({"networkRssiDbm":-40})',
    ]);
  });
});

describe("hardware profiles", () => {
  it("adopts the board, replaces the profile list and tracks the synchronisation", () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.takeCalls();
    const light = { id: "light.front", mode: "pwm" };
    f.socket.receive("hardware_profiles", {
      tessirod_id: testRobot,
      board_preset: "jpeg-cam",
      rules: [light, { id: 3 }],
      sync: { sync_id: "sync-1", state: "pending" },
    });
    expect(f.takeCalls()).toEqual([
      'adoptLinkBoard("jpeg-cam")',
      `applyHardwareProfiles([${JSON.stringify(light)}])`,
      // Nothing held may outlast the start of a synchronisation.
      "clearLocalMovement",
    ]);
    expect(f.state.profileSync).toEqual({ sync_id: "sync-1", state: "pending" });

    f.socket.receive("hardware_profile_sync", {
      tessirod_id: testRobot,
      sync_id: "sync-0",
      state: "ready",
    });
    f.socket.receive("hardware_profile_sync", {
      tessirod_id: "TSD-0001",
      sync_id: "sync-1",
      state: "ready",
    });
    f.socket.receive("hardware_profile_sync", {
      tessirod_id: testRobot,
      sync_id: "sync-1",
      state: "done",
    });
    expect(f.state.profileSync).toEqual({ sync_id: "sync-1", state: "pending" });
    f.socket.receive("hardware_profile_sync", {
      tessirod_id: testRobot,
      sync_id: "sync-1",
      state: "ready",
    });
    expect(f.state.profileSync).toEqual({ sync_id: "sync-1", state: "ready" });
  });

  it.each([
    ["without rules", {}, "applyHardwareProfiles([])"],
    [
      "with an invalid sync",
      { rules: [], sync: { sync_id: "a_b", state: "ready" } },
      "applyHardwareProfiles([])",
    ],
  ])("empties the list %s and drops the sync", (_name, fields, call) => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.socket.receive("hardware_profiles", {
      tessirod_id: testRobot,
      sync: { sync_id: "s", state: "ready" },
    });
    f.takeCalls();
    f.socket.receive("hardware_profiles", { tessirod_id: testRobot, ...fields });
    expect(f.takeCalls()).toEqual([call]);
    expect(f.state.profileSync).toBeNull();
  });

  it("closes the gate for profile commands while the synchronisation is pending", async () => {
    const f = fixture();
    f.robotLink.start();
    await f.openGrant();
    expect(canEmit(f.socket, "profile_command")).toBe(true);
    f.socket.receive("hardware_profiles", {
      tessirod_id: testRobot,
      rules: [],
      sync: { sync_id: "s", state: "pending" },
    });
    expect(canEmit(f.socket, "profile_command")).toBe(false);
    expect(canEmit(f.socket, "wendrell_command")).toBe(true);
    f.socket.receive("hardware_profile_sync", {
      tessirod_id: testRobot,
      sync_id: "s",
      state: "sent",
    });
    expect(canEmit(f.socket, "profile_command")).toBe(true);
    f.refs.setupReadyRef.current = false;
    expect(canEmit(f.socket, "profile_command")).toBe(false);
  });

  it("stops what is held when the synchronisation turns pending, and lets every stop through", async () => {
    const f = fixture();
    f.robotLink.start();
    await f.openGrant();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
    sendProfileCommand(f.socket, "drive-forward", true, 60);
    f.socket.takeSent();
    f.takeCalls();

    f.socket.receive("hardware_profiles", {
      tessirod_id: testRobot,
      rules: [],
      sync: { sync_id: "s", state: "pending" },
    });
    const off = (id: string) => ({
      event: "profile_command",
      args: [{ profile_id: id, enabled: false }],
    });
    expect(f.socket.takeSent("profile_command")).toEqual([
      off("drive-forward"),
      off("drive-reverse"),
      off("drive-right"),
    ]);
    expect(f.takeCalls()).toContain("clearLocalMovement");
    expect(f.refs.controlEnabledRef.current).toBe(false);

    // Nothing may start, but a released key, a released shortcut and the
    // brake still reach the robot.
    sendProfileCommand(f.socket, "drive-reverse", true, 40);
    sendProfileCommand(f.socket, "horn", false);
    sendBrake(f.socket, testBindings, true);
    sendBrake(f.socket, testBindings, false);
    expect(f.socket.takeSent("profile_command")).toEqual([
      off("horn"),
      { event: "profile_command", args: [{ profile_id: "brake", enabled: true }] },
      off("brake"),
    ]);
    expect(canEmitStop(f.socket)).toBe(true);

    // Ready again: nothing that was released starts by itself.
    f.socket.receive("hardware_profile_sync", {
      tessirod_id: testRobot,
      sync_id: "s",
      state: "ready",
    });
    expect(f.socket.takeSent("profile_command")).toEqual([]);
  });

  it.each([
    [{ profile_id: "light", success: true }, []],
    [{ profile_id: "light", success: false }, ["CONTROL DENIED // INVALID"]],
    [{ profile_id: "light" }, ["CONTROL DENIED // INVALID"]],
    [{ profile_id: "light", success: "true", error: "busy" }, ["CONTROL DENIED // BUSY"]],
    [{ profile_id: "light", success: 1 }, ["CONTROL DENIED // INVALID"]],
    [
      { profile_id: "light", success: false, error: "lease expired" },
      ["CONTROL DENIED // LEASE EXPIRED"],
    ],
    [{ profile_id: "light", success: false, error: "  " }, ["CONTROL DENIED // INVALID"]],
    [
      { profile_id: "light", success: false, error: { html: "<b>" } },
      ["CONTROL DENIED // INVALID"],
    ],
    [{ profile_id: "", success: false }, []],
    [{ success: false }, []],
    [null, []],
  ])("logs the result %j as %j", (payload, lines) => {
    const f = fixture();
    f.robotLink.start();
    f.takeLogs();
    f.socket.receive("hardware_profile_result", payload);
    expect(f.takeLogs()).toEqual(lines);
  });

  it("passes hub texts into the log as they are, never as markup", () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.takeLogs();
    const markup = '<img src=x onerror="alert(1)">';
    f.socket.receive("hardware_profile_result", { profile_id: "p", success: false, error: markup });
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: markup });
    expect(f.takeLogs()).toEqual([
      `CONTROL DENIED // ${markup.toUpperCase()}`,
      `TARGET ${testRobot} // ${markup.toUpperCase()}`,
    ]);
  });
});

describe("control enabled", () => {
  it.each([
    ["everything allows it", {}, true],
    ["the robot offline", { offline: true }, false],
    ["the setup missing", { setupReady: false }, false],
    ["the screen leaving", { exiting: true }, false],
    ["stand-by", { feedPaused: true }, false],
    ["the lease window closed", { leaseOpen: false }, false],
    ["the profiles being synchronised", { profilesPending: true }, false],
  ])(
    "is set by the grant with %s: %s",
    async (_name, conditions: Record<string, boolean>, enabled) => {
      const f = fixture();
      f.robotLink.start();
      f.refs.setupReadyRef.current = conditions.setupReady ?? true;
      f.refs.exitingRef.current = conditions.exiting ?? false;
      f.refs.feedPausedRef.current = conditions.feedPaused ?? false;
      f.refs.leaseOpenRef.current = conditions.leaseOpen ?? true;
      f.socket.open();
      if (conditions.profilesPending === true) {
        f.socket.receive("hardware_profiles", {
          tessirod_id: testRobot,
          rules: [],
          sync: { sync_id: "s-1", state: "pending" },
        });
      }
      if (conditions.offline !== true)
        f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
      await f.openGrant();
      expect(f.state.hasControlGrant).toBe(true);
      expect(f.refs.controlEnabledRef.current).toBe(enabled);
      // The status handler applies the same rule.
      f.socket.receive("tessirod_status", {
        tessirod_id: testRobot,
        status: conditions.offline === true ? "offline" : "online",
      });
      expect(f.refs.controlEnabledRef.current).toBe(enabled);
    },
  );

  it("on a renter grant reloads the setup, and resumes media when the robot is online", async () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
    f.takeCalls();
    const lease = {
      leaseId: "L",
      startedAt: iso(f.hubNow() - 60_000),
      expiresAt: iso(f.hubNow() + 600_000),
    };
    await f.openGrant({ accessBasis: "renter", lease });
    expect(f.takeCalls()).toEqual(["reloadSetupOnGrant", "resumeLegacyMedia", "resumeP4Session"]);
    expect(f.state.leaseState).toMatchObject({ accessBasis: "renter", lease });
  });
});

describe("video frames", () => {
  it("draws frames only while media is open", async () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.takeCalls();
    f.socket.receive("quorvane:video", "frame-1");
    await f.openGrant();
    f.takeCalls();
    f.socket.receive("quorvane:video", "frame-2");
    expect(f.takeCalls()).toEqual(["drawJpegFrame(frame-2,false)"]);
  });
});

describe("dispose", () => {
  it("with an open control grant sends the stops before the socket closes, then cleans up", async () => {
    const f = fixture();
    f.robotLink.start();
    await f.openGrant();
    f.socket.emit("profile_command", { profile_id: "light", enabled: true });
    f.socket.takeSent();
    f.takeCalls();
    f.robotLink.dispose();
    expect(f.socket.takeSent()).toEqual([
      ...linkStops,
      { event: "profile_command", args: [{ profile_id: "light", enabled: false }] },
    ]);
    expect(f.socket.connected).toBe(false);
    expect(f.socket.listenerCount("connect")).toBe(0);
    expect(f.inputs.link.socketRef.current).toBeNull();
    expect(f.refs.controlEnabledRef.current).toBe(false);
    expect(f.refs.exitTimerRef.current).toBeNull();
    expect(f.inputs.link.relinkTimerRef.current).toBeNull();
    expect(f.refs.movementSourcesRef.current.size).toBe(0);
    vi.advanceTimersByTime(1_000);
    const calls = f.takeCalls();
    expect(calls).not.toContain("exit fired");
    expect(calls).not.toContain("relink fired");
    expect(calls).toEqual([
      "clearLocalMovement",
      "clearTelemetry",
      "clearStreamRate",
      "resetCalvorn",
      "clearVideo(false)",
      'closeP4Session("permission_lost","dispose")',
      "detachP4Controller",
      "clearBleTimer",
      "clearVideo(true)",
    ]);
  });

  it("without an open control grant sends no hardware command at all", () => {
    const f = fixture({ p4: true });
    f.robotLink.start();
    f.socket.open();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
    f.socket.takeSent();
    f.robotLink.dispose();
    expect(f.socket.sent).toEqual([]);
  });

  it("ignores late events of a torn-down build", () => {
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    const handlersBefore = f.socket.listenerCount("tessirod_status");
    expect(handlersBefore).toBe(1);
    f.robotLink.dispose();
    f.takeLogs();
    f.takeCalls();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: "online" });
    expect(f.takeLogs()).toEqual([]);
    expect(f.robotLink.isDisposed()).toBe(true);
  });
});

describe("hub texts and lists past their limits", () => {
  beforeEach(() => forgetLimitReports());

  const long = (length: number) => "e".repeat(length);
  const cut = (length: number) => "E".repeat(length - cutMark.length) + cutMark;

  it.each([
    {
      what: "a refusal's reason",
      send: (f: ReturnType<typeof fixture>, text: string) =>
        f.socket.receive("hardware_profile_result", { profile_id: "p", error: text }),
      line: (text: string) => `CONTROL DENIED // ${text}`,
    },
    {
      what: "a status",
      send: (f: ReturnType<typeof fixture>, text: string) =>
        f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: text }),
      line: (text: string) => `TARGET ${testRobot} // ${text}`,
    },
    {
      what: "a connection error",
      send: (f: ReturnType<typeof fixture>, text: string) =>
        f.socket.receive("connect_error", new Error(text)),
      line: (text: string) => `CONTROL LINK // HUB UNREACHABLE // ${text.toLowerCase()}`,
    },
    {
      what: "a disconnect reason",
      send: (f: ReturnType<typeof fixture>, text: string) => f.socket.drop(text),
      line: (text: string) => `CONTROL LINK // CONNECTION LOST // ${text.toLowerCase()}`,
    },
  ])("logs $what of 160 characters whole and one of 161 cut to 160", ({ send, line }) => {
    expectConsole("warn", "robot hub text");
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.takeLogs();
    send(f, long(160));
    send(f, long(161));
    const [whole, shortened] = f.takeLogs().slice(-2);
    expect(whole).toBe(line("E".repeat(160)));
    expect(shortened).toBe(line(cut(160)));
  });

  it("keeps a status past the limit from counting as online", () => {
    expectConsole("warn", "robot hub text");
    const f = fixture();
    f.robotLink.start();
    f.socket.open();
    f.socket.receive("tessirod_status", { tessirod_id: testRobot, status: `online${long(200)}` });
    expect(f.state.isTessirodOnline).toBe(false);
  });

  it.each([
    { what: "256 profiles", rules: 256, kept: 256, warning: null },
    { what: "257 profiles", rules: 257, kept: 256, warning: "hardware profile list" },
  ])("keeps $kept of $what", ({ rules, kept, warning }) => {
    if (warning !== null) expectConsole("warn", warning);
    const f = fixture();
    f.robotLink.start();
    f.takeCalls();
    const list = Array.from({ length: rules }, (_, index) => ({ id: `p.${index}` }));
    f.socket.receive("hardware_profiles", { tessirod_id: testRobot, rules: list });
    const applied = f.takeCalls().find((call) => call.startsWith("applyHardwareProfiles"));
    const profiles = JSON.parse(applied?.slice("applyHardwareProfiles(".length, -1) ?? "[]") as {
      id: string;
    }[];
    expect(profiles).toHaveLength(kept);
    expect(profiles.at(-1)?.id).toBe(`p.${kept - 1}`);
  });
});
