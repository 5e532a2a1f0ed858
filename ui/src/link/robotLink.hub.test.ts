// @vitest-environment node
//
// The link over a real Socket.IO connection to the stand-in hub on loopback:
// the handshake with the session token, grants, clock synchronisation and the
// gate as the hub sees them.

import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { ServerClock } from "../foundation/serverClock";
import { sendProfileCommand } from "./commands";
import { RobotLink } from "./robotLink";
import { quietLinkInputs, quietLinkMedia, recordingLinkState, testRobot } from "./testSupport";
import type { LinkConnection, LinkSocket, ProfileCommand, RevocationReason } from "./types";

interface Received {
  event: string;
  payload: unknown;
}

interface Hub {
  origin: string;
  stop(): Promise<void>;
  received: Received[];
  controls: {
    handshakes: { auth: Record<string, unknown>; accepted: boolean; reason: string | null }[];
    stopRenewals(): void;
    dropTransport(): void;
    refuseHandshakes(message?: string): void;
    robot(id: string): { speed?: number; driving?: unknown };
  };
}

interface HubModule {
  startHub(options: {
    host?: string;
    port?: number;
    timing?: Record<string, number>;
  }): Promise<Hub>;
}

interface TokenModule {
  issueSessionToken(operator: { subject: string; name: string; email: string }): string;
}

// The stand-ins are plain Node modules of the testing workspace; they are
// loaded by address so that the page's type check does not look into them.
const hubModuleUrl = new URL("../../../testing/hub/index.mjs", import.meta.url).href;
const tokenModuleUrl = new URL("../../../testing/lib/token.mjs", import.meta.url).href;

let standIns: { hubModule: HubModule; tokens: TokenModule } | null = null;

// Loading the hub and its Socket.IO server once is set-up rather than part
// of any test; on a loaded machine it alone takes many seconds.
beforeAll(async () => {
  const hubModule = (await import(/* @vite-ignore */ hubModuleUrl)) as HubModule;
  const tokens = (await import(/* @vite-ignore */ tokenModuleUrl)) as TokenModule;
  standIns = { hubModule, tokens };
}, 120_000);

function loadStandIns(): { hubModule: HubModule; tokens: TokenModule } {
  if (standIns === null) throw new Error("the stand-ins did not load");
  return standIns;
}

/** Resolves once `predicate()` holds; the hub's events arrive on their own time. */
async function until(predicate: () => boolean, what: string, timeoutMs = 5_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

const cleanups: (() => Promise<void> | void)[] = [];

afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

/** Grants of two seconds renewed every half second: a busy test machine never lets one lapse. */
const timing = { grantMs: 2_000, renewEveryMs: 500, telemetryEveryMs: 100, profileSyncMs: 30 };

async function startLink(prepare: (hub: Hub) => void = () => undefined) {
  const { hubModule, tokens } = loadStandIns();
  const hub = await hubModule.startHub({ host: "127.0.0.1", port: 0, timing });
  cleanups.push(() => hub.stop());
  prepare(hub);
  const token = tokens.issueSessionToken({
    subject: "5d1c3b2a-9e8f-4a7b-8c6d-1e2f3a4b5c6d",
    name: "Link Tester",
    email: "link.tester@quorvane.test",
  });

  const logs: string[] = [];
  const lost: RevocationReason[] = [];
  const state: Record<string, unknown> = {};
  const socketRef: { current: LinkSocket | null } = { current: null };
  const bindings = {
    "motion.forward": "motion.forward",
    "motion.reverse": "motion.reverse",
    "motion.left": "motion.left",
    "motion.right": "motion.right",
    "motion.brake": "motion.brake",
  };
  const inputs = quietLinkInputs({
    hubUrl: hub.origin,
    authToken: token,
    robotId: testRobot,
    link: recordingLinkState(state, socketRef),
    pushLog: (message) => logs.push(message),
    profileBindingsRef: { current: bindings },
    media: {
      ...quietLinkMedia(),
      closeP4Session: (_reason, permissionReason) => {
        if (permissionReason !== undefined) lost.push(permissionReason as RevocationReason);
      },
    },
    clock: new ServerClock(),
  });
  const robotLink = new RobotLink(inputs);
  cleanups.push(() => robotLink.dispose());
  robotLink.start();

  const socket = () => socketRef.current as LinkConnection & { active: boolean };
  const commands = () =>
    hub.received
      .filter((r) => r.event === "profile_command")
      .map((r) => r.payload as ProfileCommand);
  /** Sends a marker that is never gated; once the hub has it, everything sent before has arrived. */
  const settle = async () => {
    const marks = hub.received.filter((r) => r.event === "video:discover").length;
    socket().emit("video:discover");
    await until(
      () => hub.received.filter((r) => r.event === "video:discover").length > marks,
      "the marker",
    );
  };
  return { hub, robotLink, logs, lost, state, socket, commands, settle, token };
}

describe("RobotLink against the stand-in hub", () => {
  it("authenticates with the session token, is granted, synchronises, and its gated command arrives", async () => {
    const l = await startLink();
    await until(() => l.state.hasControlGrant === true, "an open control grant");
    expect(l.hub.controls.handshakes).toEqual([
      expect.objectContaining({ auth: { accessToken: l.token }, accepted: true }),
    ]);
    const events = l.hub.received.map((r) => r.event);
    expect(events.slice(0, 2)).toEqual(["auth_wendrell", "video:discover"]);
    expect(events.filter((e) => e === "time:sync")).toHaveLength(3);
    expect(l.logs.slice(0, 2)).toEqual([
      "CONTROL LINK // CONNECTING",
      "CONTROL LINK // HUB CHANNEL ESTABLISHED",
    ]);
    await until(() => l.state.isTessirodOnline === true, "the robot online");
    expect(l.logs).toContain(`TARGET ${testRobot} // ONLINE`);

    await until(
      () => (l.state.profileSync as { state?: string } | null)?.state === "ready",
      "profiles ready",
    );
    sendProfileCommand(l.socket(), "headlight_1.100", true);
    await until(() => l.commands().length === 1, "the command");
    expect(l.commands()).toEqual([{ profile_id: "headlight_1.100", enabled: true }]);
  });

  it("when the grant lapses, switches off what it switched on and lets nothing else through", async () => {
    const l = await startLink();
    await until(() => l.state.hasControlGrant === true, "an open control grant");
    await until(
      () => (l.state.profileSync as { state?: string } | null)?.state === "ready",
      "profiles ready",
    );
    sendProfileCommand(l.socket(), "motion.forward", true, 60);
    await until(() => l.commands().length === 1, "the drive command");

    l.hub.controls.stopRenewals();
    await until(() => l.lost.includes("deadline"), "the grant's deadline");
    expect(l.state.hasControlGrant).toBe(false);
    await l.settle();
    // Brake off and the four directions by the link, then the drive it saw switched on.
    expect(l.commands().slice(1)).toEqual([
      { profile_id: "motion.brake", enabled: false },
      { profile_id: "motion.forward", enabled: false },
      { profile_id: "motion.reverse", enabled: false },
      { profile_id: "motion.left", enabled: false },
      { profile_id: "motion.right", enabled: false },
    ]);

    sendProfileCommand(l.socket(), "motion.forward", true, 60);
    await l.settle();
    expect(l.commands()).toHaveLength(6);
  });

  it("after a dropped transport reconnects, authenticates again and is granted again", async () => {
    const l = await startLink();
    await until(() => l.state.hasControlGrant === true, "an open control grant");
    l.hub.controls.dropTransport();
    await until(() => l.lost.includes("disconnect"), "the loss on disconnect");
    expect(l.logs).toContain("CONTROL LINK // CONNECTION LOST // transport close");
    await until(() => l.hub.controls.handshakes.length === 2, "a second handshake");
    await until(() => l.state.hasControlGrant === true, "a fresh grant");
    expect(l.hub.controls.handshakes.map((h) => [h.auth, h.accepted])).toEqual([
      [{ accessToken: l.token }, true],
      [{ accessToken: l.token }, true],
    ]);
    expect(l.hub.received.filter((r) => r.event === "auth_wendrell")).toHaveLength(2);
    expect(l.hub.received.filter((r) => r.event === "time:sync")).toHaveLength(6);
  });

  it("logs a refused handshake and does not try again", async () => {
    const l = await startLink((hub) => hub.controls.refuseHandshakes("Hub refused the connection"));
    await until(() => l.logs.length === 2, "the refusal");
    expect(l.logs).toEqual([
      "CONTROL LINK // CONNECTING",
      "CONTROL LINK // HUB UNREACHABLE // Hub refused the connection",
    ]);
    // A refusal by the server ends the client's attempts instead of scheduling a retry.
    expect(l.socket().active).toBe(false);
    expect(l.state).toMatchObject({ isConnecting: false, isConnected: false });
    expect(l.hub.controls.handshakes).toHaveLength(1);
  });
});
