import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, stubCore } from "../../test/accountCore";
import { observeAudio } from "../../test/audio";
import type { ControlScreenProps } from "../foundation/screenProps";
import type { RobotRecord } from "../foundation/records";
import { serverClock } from "../foundation/serverClock";
import { soundService } from "../foundation/sound";
import type { ProfileCommand } from "../link";
import { answerAck, iso, type FakeSocket } from "../link/testSupport";
import { createFakePlatform } from "../media/testSupport";
import { ControlScreen, leaveDelayMs } from "./ControlScreen";

// Every link the screen opens gets a fake socket that the test plays the hub on.
const sockets = vi.hoisted(() => [] as FakeSocket[]);
vi.mock("socket.io-client", async (importOriginal) => {
  const { FakeSocket } = await import("../link/testSupport");
  return {
    ...(await importOriginal<typeof import("socket.io-client")>()),
    io: () => {
      const socket = new FakeSocket();
      sockets.push(socket);
      return socket;
    },
  };
});

// jsdom has no WebRTC; the robot's session gets the media tests' fake engine.
const engine = vi.hoisted(() => ({ platform: {} }));
vi.mock("../media/platform", () => ({ pagePlatform: () => engine.platform }));

const robotId = "TSD-9651";
const robot: RobotRecord = {
  id: robotId,
  name: "PELKOR",
  unitClass: "FIELD TESSIROD",
  availability: "online",
  accessBasis: "operator",
  accessDetail: "",
  image: null,
};
const other: RobotRecord = { ...robot, id: "TSD-1847", name: "VARN" };

const profiles = [
  { id: "fwd", mode: "axis" },
  { id: "rev", mode: "axis" },
  { id: "left", mode: "axis" },
  { id: "right", mode: "axis" },
  { id: "brake", mode: "axis" },
  { id: "low", mode: "pwm" },
  { id: "beacon.on", mode: "data_stream" },
  { id: "beacon.off", mode: "data_stream" },
];

const setupDocument = {
  revision: 1,
  updated_at: "2026-01-01T00:00:00.000Z",
  widgets: { servo: "native" },
  bindings: {
    "motion.forward": "fwd",
    "motion.reverse": "rev",
    "motion.left": "left",
    "motion.right": "right",
    "motion.brake": "brake",
    "headlight_1.100": "low",
  },
  control_keys: {},
  shortcuts: [
    {
      id: "beacon",
      key: "B",
      behavior: "toggle",
      profile_id: "beacon.on",
      off_profile_id: "beacon.off",
      label: "Beacon",
    },
  ],
};

const settingsKey = `tormvale.tessirodControlSettings.v1.${robotId}`;

beforeEach(() => {
  // The page's monotonic clock is faked too, so that the server clock and
  // the lease gate move with the test's time; the server clock is anchored
  // afresh at the test's start.
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"],
  });
  const stamp = new Date().toISOString();
  const anchor = serverClock.sample(stamp, stamp, performance.now(), performance.now());
  if (anchor !== null) serverClock.accept(anchor);
  localStorage.clear();
  sockets.length = 0;
  engine.platform = createFakePlatform().platform;
  // jsdom plays no media; the interface sounds only need to be callable.
  observeAudio();
  stubCore(() =>
    answer(200, {
      success: true,
      control_quorvane: setupDocument,
      can_edit: true,
      profiles,
    }),
  );
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Lets the answers that are on their way (the workshop's, the clock's) arrive. */
async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });
}

function renderScreen(overrides: Partial<ControlScreenProps> = {}) {
  const onBack = vi.fn();
  const props: ControlScreenProps = {
    onBack,
    hubUrl: "http://127.0.0.1:47812",
    crtOverlay: false,
    tessirod: robot,
    robots: [robot, other],
    onTessirodSelect: vi.fn(),
    operatorName: "Demo Operator",
    operatorMarquelle: null,
    authToken: "session-token",
    desktopMicrophoneLabel: "",
    ...overrides,
  };
  const view = render(<ControlScreen {...props} />);
  const socket = () => {
    const last = sockets.at(-1);
    if (last === undefined) throw new Error("the screen opened no link");
    return last;
  };
  return { ...view, props, onBack, socket };
}

function grant(fields: Record<string, unknown> = {}) {
  const now = Date.now();
  return {
    protocolVersion: 1,
    deviceId: robotId,
    serverTime: iso(now),
    accessBasis: "operator",
    canControl: true,
    canObserve: false,
    validUntil: iso(now + 5_000),
    lease: null,
    ...fields,
  };
}

/** Plays the hub up to an open control grant for an online robot with ready profiles. */
async function connectAndGrant(socket: FakeSocket, grantFields: Record<string, unknown> = {}) {
  act(() => socket.open());
  act(() => {
    socket.receive("auth_state", { status: "success" });
    socket.receive("lease_state", grant(grantFields));
  });
  await act(async () => {
    for (const entry of socket.takePending("time:sync")) {
      answerAck(entry, {
        protocolVersion: 1,
        serverReceivedAt: iso(Date.now()),
        serverSentAt: iso(Date.now()),
      });
    }
    for (let i = 0; i < 20; i += 1) await Promise.resolve();
  });
  act(() => {
    socket.receive("tessirod_status", { tessirod_id: robotId, status: "online" });
    socket.receive("hardware_profiles", {
      tessirod_id: robotId,
      rules: profiles,
      sync: { sync_id: "sync-1", state: "ready" },
    });
  });
  await settle();
}

const commands = (socket: FakeSocket): ProfileCommand[] =>
  socket.takeSent("profile_command").map((sent) => sent.args[0] as ProfileCommand);

const controls = () => document.querySelector(".rc-control-quorvane");
const locked = () => controls()?.classList.contains("is-locked") ?? null;
const key = (type: "keyDown" | "keyUp", code: string, keyValue: string, init = {}) =>
  fireEvent[type](window, { code, key: keyValue, ...init });
const statusText = () => document.querySelector(".active-tessirod-status")?.textContent;

describe("ControlScreen: when controls may act", () => {
  it("unlocks the controls only once linked, granted, online, bound and synchronised", async () => {
    const view = renderScreen();
    await settle();
    expect(statusText()).toBe("LINKING");
    expect(locked()).toBe(true);
    const socket = view.socket();
    await connectAndGrant(socket);
    expect(statusText()).toBe("DEVICE ONLINE");
    expect(locked()).toBe(false);

    act(() =>
      socket.receive("hardware_profile_sync", {
        tessirod_id: robotId,
        sync_id: "sync-1",
        state: "pending",
      }),
    );
    expect(locked()).toBe(true);
  });

  it("stays locked for a robot with nothing saved", async () => {
    stubCore(() =>
      answer(200, { success: true, control_quorvane: null, can_edit: true, profiles }),
    );
    const view = renderScreen();
    await connectAndGrant(view.socket());
    expect(statusText()).toBe("DEVICE ONLINE");
    expect(locked()).toBe(true);
    commands(view.socket());
    key("keyDown", "KeyW", "w");
    expect(commands(view.socket())).toEqual([]);
  });

  it("drives with W, brakes with Space and toggles a shortcut through the link", async () => {
    const view = renderScreen();
    await connectAndGrant(view.socket());
    const socket = view.socket();
    commands(socket);
    key("keyDown", "KeyW", "w");
    key("keyDown", "KeyW", "w", { repeat: true });
    key("keyUp", "KeyW", "w");
    key("keyDown", "Space", " ");
    key("keyUp", "Space", " ");
    key("keyDown", "KeyB", "b");
    key("keyUp", "KeyB", "b");
    expect(commands(socket)).toEqual([
      { profile_id: "fwd", enabled: true, value: 100 },
      { profile_id: "fwd", enabled: false },
      { profile_id: "fwd", enabled: false },
      { profile_id: "rev", enabled: false },
      { profile_id: "left", enabled: false },
      { profile_id: "right", enabled: false },
      { profile_id: "brake", enabled: true },
      { profile_id: "brake", enabled: false },
      { profile_id: "beacon.on", enabled: true },
    ]);
  });

  it("stops everything when the window loses the focus", async () => {
    const view = renderScreen();
    await connectAndGrant(view.socket());
    key("keyDown", "KeyA", "a");
    commands(view.socket());
    fireEvent.blur(window);
    expect(commands(view.socket())).toEqual([
      { profile_id: "fwd", enabled: false },
      { profile_id: "rev", enabled: false },
      { profile_id: "left", enabled: false },
      { profile_id: "right", enabled: false },
    ]);
    key("keyUp", "KeyA", "a");
    expect(commands(view.socket())).toEqual([]);
  });
});

describe("ControlScreen: stand-by", () => {
  it("opens in stand-by when the robot was left so, and resumes with its key", async () => {
    localStorage.setItem(settingsKey, JSON.stringify({ isFeedPaused: true }));
    const view = renderScreen();
    expect(screen.getByText("ROBOT IN STANDBY")).toBeTruthy();
    expect(screen.getByText(`TORMVALE SAFE STATE // ${robotId}`)).toBeTruthy();
    const resume = screen.getByRole("button", { name: "Resume active systems" });
    expect(resume.hasAttribute("disabled")).toBe(true);

    await connectAndGrant(view.socket());
    expect(locked()).toBe(true);
    // Stand-by held a reachable robot: its lights were switched off.
    expect(commands(view.socket())).toContainEqual({ profile_id: "low", enabled: false });
    fireEvent.click(resume);
    expect(screen.queryByText("ROBOT IN STANDBY")).toBeNull();
    expect(locked()).toBe(false);
    expect(screen.getByText("SYSTEMS // ACTIVE MODE RESTORED")).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(settingsKey) ?? "{}")).toMatchObject({
      isFeedPaused: false,
    });
  });

  it("stops a held direction on entering stand-by; only a new press or repeat restarts it", async () => {
    const view = renderScreen();
    await connectAndGrant(view.socket());
    const socket = view.socket();
    key("keyDown", "KeyW", "w");
    commands(socket);
    fireEvent.click(screen.getByRole("button", { name: "Enter standby mode" }));
    expect(commands(socket)).toEqual([
      { profile_id: "fwd", enabled: false },
      { profile_id: "rev", enabled: false },
      { profile_id: "left", enabled: false },
      { profile_id: "right", enabled: false },
      { profile_id: "low", enabled: false },
    ]);
    expect(screen.getByText("SYSTEMS // STANDBY ENGAGED // VIDEO AND LIGHTS OFF")).toBeTruthy();
    key("keyDown", "KeyW", "w", { repeat: true });
    expect(commands(socket)).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Resume active systems" }));
    // Control is back: the lights restate themselves, the drive waits for a key.
    expect(commands(socket)).toEqual([{ profile_id: "low", enabled: false, sync_id: "sync-1" }]);
    key("keyDown", "KeyW", "w", { repeat: true });
    expect(commands(socket)).toEqual([{ profile_id: "fwd", enabled: true, value: 100 }]);
  });
});

describe("ControlScreen: lease", () => {
  it("shows a renter's future lease: clock pending, lease screen, no control", async () => {
    const startsAt = Date.now() + 2 * 3_600_000;
    const renter: RobotRecord = {
      ...robot,
      accessBasis: "renter",
      leaseId: "lease-1",
      accessStartsAt: iso(startsAt),
      expiresAt: iso(startsAt + 3_600_000),
    };
    renderScreen({ tessirod: renter, robots: [renter] });
    await settle();
    expect(screen.getByText("CONTROL OPENS IN")).toBeTruthy();
    const arc = document.querySelector(".rc-lease-ring-arc");
    expect(arc?.getAttribute("stroke-dasharray")).toBe("94.25 94.25");
    expect(screen.getByText("ACCESS GRANTED")).toBeTruthy();
    expect(document.querySelector(".rc-lease-screen.is-pending")).not.toBeNull();
    expect(screen.getByText(/^CONTROL OPENS AT \d\d:\d\d$/)).toBeTruthy();
    expect(
      screen.getByRole("button", { name: "Enter standby mode" }).hasAttribute("disabled"),
    ).toBe(true);
  });

  it("plays the warning once at five minutes left and again at the last minute", async () => {
    const renter: RobotRecord = {
      ...robot,
      accessBasis: "renter",
      accessStartsAt: iso(Date.now() - 3_600_000),
      expiresAt: iso(Date.now() + 300_500),
    };
    renderScreen({ tessirod: renter, robots: [renter] });
    await settle();
    const warning = vi.spyOn(soundService, "playWarning");
    const warnings = () => warning.mock.calls.length;
    expect(screen.getByText("SESSION ENDS IN")).toBeTruthy();
    expect(warnings()).toBe(0);
    // The phase is read at every whole server second.
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(warnings()).toBe(1);
    await act(async () => vi.advanceTimersByTimeAsync(240_000));
    expect(screen.getByText("PARK THE TESSIROD")).toBeTruthy();
    expect(warnings()).toBe(2);
    await act(async () => vi.advanceTimersByTimeAsync(61_000));
    expect(screen.getAllByText("SESSION ENDED").length).toBeGreaterThan(0);
    expect(warnings()).toBe(2);
    expect(screen.getByText("PRESS ESC TO RETURN TO THE MENU")).toBeTruthy();
    // Five minutes of the screen's one-second clock are rendered tick by
    // tick; on a busy machine that takes longer than the usual limit.
  }, 120_000);

  it("shows no lease clock to an operator", async () => {
    renderScreen();
    await settle();
    expect(document.querySelector(".rc-lease-clock")).toBeNull();
  });

  it("replaces the controls with observation on an observe grant, and clears stand-by", async () => {
    localStorage.setItem(settingsKey, JSON.stringify({ isFeedPaused: true }));
    const view = renderScreen();
    const lease = {
      leaseId: "lease-7",
      startedAt: iso(Date.now() - 60_000),
      expiresAt: iso(Date.now() + 3_600_000),
    };
    await connectAndGrant(view.socket(), { canControl: false, canObserve: true, lease });
    expect(screen.getByRole("region", { name: "Operator observation" })).toBeTruthy();
    expect(controls()).toBeNull();
    expect(screen.queryByText("ROBOT IN STANDBY")).toBeNull();

    act(() => view.socket().receive("lease_state", grant()));
    await settle();
    expect(screen.queryByRole("region", { name: "Operator observation" })).toBeNull();
    expect(controls()).not.toBeNull();
  });
});

describe("ControlScreen: leaving", () => {
  it("leaves once for MENU pressed twice, after stopping the robot", async () => {
    const view = renderScreen();
    await connectAndGrant(view.socket());
    key("keyDown", "KeyD", "d");
    commands(view.socket());
    const menu = screen.getByRole("button", { name: "Menu (Esc)" });
    fireEvent.click(menu);
    fireEvent.click(menu);
    expect(document.querySelector(".tessirod-control.is-exiting")).not.toBeNull();
    expect(statusText()).toBe("STANDING DOWN");
    expect(commands(view.socket())).toEqual([
      { profile_id: "fwd", enabled: false },
      { profile_id: "rev", enabled: false },
      { profile_id: "left", enabled: false },
      { profile_id: "right", enabled: false },
    ]);
    act(() => {
      vi.advanceTimersByTime(leaveDelayMs - 1);
    });
    expect(view.onBack).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    act(() => {
      vi.advanceTimersByTime(leaveDelayMs);
    });
    expect(view.onBack).toHaveBeenCalledTimes(1);
  });

  it("completes the leave when the link is rebuilt during it", async () => {
    const view = renderScreen();
    await connectAndGrant(view.socket());
    key("keyDown", "Escape", "Escape");
    view.rerender(<ControlScreen {...view.props} authToken="renewed-token" />);
    expect(sockets).toHaveLength(2);
    act(() => {
      vi.advanceTimersByTime(leaveDelayMs);
    });
    expect(view.onBack).toHaveBeenCalledTimes(1);
  });

  it("leaves on Escape from a text field, but not while the robot list is open", async () => {
    const view = renderScreen();
    await settle();
    fireEvent.click(screen.getByRole("button", { expanded: false, name: /PELKOR/ }));
    expect(screen.getByRole("listbox", { name: "Available Tessirods" })).toBeTruthy();
    // A key event starts at the focused element and passes the document first.
    fireEvent.keyDown(document.body, { code: "Escape", key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    act(() => {
      vi.advanceTimersByTime(leaveDelayMs);
    });
    expect(view.onBack).not.toHaveBeenCalled();

    const field = document.createElement("input");
    document.body.append(field);
    fireEvent.keyDown(field, { code: "Escape", key: "Escape" });
    field.remove();
    act(() => {
      vi.advanceTimersByTime(leaveDelayMs);
    });
    expect(view.onBack).toHaveBeenCalledTimes(1);
  });
});

describe("ControlScreen: header", () => {
  it("switches to another robot from the list", async () => {
    const view = renderScreen();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: /PELKOR/ }));
    const option = screen.getByRole("option", { name: /VARN/ });
    expect(option.textContent).toContain("ONLINE");
    fireEvent.click(option);
    expect(view.props.onTessirodSelect).toHaveBeenCalledWith("TSD-1847");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("shows a plate and no list with one robot, and NO TESSIROD for a robot not listed", async () => {
    renderScreen({ robots: [other] });
    await settle();
    expect(screen.queryByRole("button", { name: /VARN/ })).toBeNull();
    expect(document.querySelector(".active-tessirod-name")?.textContent).toBe("NO TESSIROD");
    expect(document.querySelector(".active-tessirod-id")?.textContent).toBe("--");
  });

  it("opens the setup dialog, stopping a held direction; Escape then closes only the dialog", async () => {
    const view = renderScreen();
    await connectAndGrant(view.socket());
    key("keyDown", "KeyW", "w");
    commands(view.socket());
    fireEvent.click(screen.getByRole("button", { name: "Device setup" }));
    expect(screen.getByRole("dialog", { name: "DEVICE SETUP" })).toBeTruthy();
    expect(commands(view.socket())).toHaveLength(4);
    key("keyDown", "KeyS", "s");
    key("keyDown", "Space", " ");
    expect(commands(view.socket())).toEqual([]);
    key("keyDown", "Escape", "Escape");
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => {
      vi.advanceTimersByTime(leaveDelayMs);
    });
    expect(view.onBack).not.toHaveBeenCalled();
  });

  it("relinks once on RELINK: the robot stops and a new link opens", async () => {
    const view = renderScreen();
    await connectAndGrant(view.socket());
    const relink = screen.getByRole("button", { name: "Relink" });
    fireEvent.click(relink);
    fireEvent.click(screen.getByRole("button", { name: "Linking" }));
    expect(statusText()).toBe("LINKING");
    act(() => {
      vi.advanceTimersByTime(leaveDelayMs);
    });
    expect(sockets).toHaveLength(2);
  });
});

describe("ControlScreen: video and instruments", () => {
  const capabilities = {
    tessirod_id: robotId,
    protocol: "webrtc-av-v2",
    profiles: [{ id: "720p30", supported: true }],
    audio: {
      codec: "pcma",
      sample_rate: 8000,
      channels: 1,
      send: true,
      receive: true,
      supported: true,
      reason: "",
    },
  };
  const powerValues = () =>
    [...document.querySelectorAll(".rc-hud-power .rc-hud-value")].map((v) => v.textContent);

  it("asks the robot for its video on the link and shows its telemetry on the instruments", async () => {
    const { socket } = renderScreen();
    await connectAndGrant(socket());
    expect(socket().takeSent("video:discover").length).toBeGreaterThan(0);
    act(() => socket().receive("video:capabilities", capabilities));
    expect(
      socket()
        .takeSent("video:open")
        .map((sent) => sent.args[0]),
    ).toEqual([{ protocol: "webrtc-av-v2", profile: "720p30" }]);
    // No frame has arrived: the placeholder stands in and the video stays hidden.
    expect(document.querySelector(".rc-video-placeholder")).not.toBeNull();
    expect(document.querySelector<HTMLVideoElement>("video.rc-video-p4")?.hidden).toBe(true);

    expect(powerValues()).toEqual(["--", "--"]);
    act(() =>
      socket().receive("tessirod_telemetry", { tessirod_id: robotId, seq: 1, voltage: 7.4 }),
    );
    expect(powerValues()).toEqual(["--", "7.40"]);
  });

  it("sends the robot one stream command for each press of the stand-by key", async () => {
    const { socket } = renderScreen();
    await connectAndGrant(socket());
    const streamCommands = () =>
      socket()
        .takeSent("wendrell_command")
        .map((sent) => sent.args[0] as { event: string; payload: string })
        .filter((command) => command.event === "camera:stream")
        .map((command) => command.payload);
    streamCommands();
    fireEvent.click(screen.getByRole("button", { name: "Enter standby mode" }));
    await settle();
    expect(streamCommands()).toEqual(["0"]);
    fireEvent.click(screen.getByRole("button", { name: "Resume active systems" }));
    await settle();
    expect(streamCommands()).toEqual(["1"]);
  });

  it("opens no video for a robot left in stand-by, and asks for it on resume", async () => {
    localStorage.setItem(settingsKey, JSON.stringify({ isFeedPaused: true }));
    const { socket } = renderScreen();
    await connectAndGrant(socket());
    act(() => socket().receive("video:capabilities", capabilities));
    expect(socket().takeSent("video:open")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Resume active systems" }));
    expect(
      socket()
        .takeSent("video:open")
        .map((sent) => sent.args[0]),
    ).toEqual([{ protocol: "webrtc-av-v2", profile: "720p30" }]);
  });

  it("brings the video back after stand-by, an observe grant and then a control grant", async () => {
    localStorage.setItem(settingsKey, JSON.stringify({ isFeedPaused: true }));
    const { socket } = renderScreen();
    const lease = {
      leaseId: "lease-7",
      startedAt: iso(Date.now() - 60_000),
      expiresAt: iso(Date.now() + 3_600_000),
    };
    await connectAndGrant(socket(), { canControl: false, canObserve: true, lease });
    act(() => socket().receive("video:capabilities", capabilities));
    expect(socket().takeSent("video:open")).toEqual([]);

    act(() => socket().receive("lease_state", grant()));
    await settle();
    expect(screen.getByRole("button", { name: "Enter standby mode" })).toBeTruthy();
    expect(
      socket()
        .takeSent("video:open")
        .map((sent) => sent.args[0]),
    ).toEqual([{ protocol: "webrtc-av-v2", profile: "720p30" }]);
  });

  it("shows the shortcut hints to the controller and hides them from an observer", async () => {
    const { socket } = renderScreen();
    await connectAndGrant(socket());
    const hints = () => document.querySelector(".rc-hud-shortcuts")?.textContent ?? null;
    expect(hints()).toContain("B");
    const lease = {
      leaseId: "lease-7",
      startedAt: iso(Date.now() - 60_000),
      expiresAt: iso(Date.now() + 3_600_000),
    };
    act(() =>
      socket().receive("lease_state", grant({ canControl: false, canObserve: true, lease })),
    );
    await settle();
    expect(hints()).toBeNull();
  });
});
