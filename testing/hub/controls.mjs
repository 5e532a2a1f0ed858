// Test controls of the stand-in hub: tests start the hub in their own process
// and steer it through these methods to make it late, silent, wrong or rude,
// and read what the page sent. Every control acts on every connected socket
// (a test normally has one) and on the sessions that `auth_wendrell` bound.

import { badGrant, foreignGrant, makeGrant, olderGrant } from "./grants.mjs";
import { TELEMETRY_SHAPES } from "./telemetry.mjs";

const SYNC_STATES = ["pending", "ready", "sent"];

function checkCount(name, value) {
  if (!(value === Infinity || (Number.isInteger(value) && value >= 0))) {
    throw new RangeError(`${name} must be a whole number of 0 or more: ${value}`);
  }
}

export function createControls(world) {
  const { policy } = world;

  const grantArgs = (session) => ({
    robotId: session.robotId,
    serverTimeMs: world.now(),
    durationMs: world.pace.grantMs,
    access: policy.access,
  });
  const toBound = (build, event = "lease_state") => {
    for (const session of world.bound()) session.socket.emit(event, build(session));
  };

  return {
    /** Every event the hub received, in order: `{ event, payload, args, socket, at }`. */
    get received() {
      return world.received;
    },

    /** Every handshake: `{ auth, origin, accepted, reason }`. */
    get handshakes() {
      return world.handshakes;
    },

    /** How many sockets are connected now. */
    get connections() {
      return world.sessions.size;
    },

    /** The simulated robot `robotId` as it is at this moment. */
    robot(robotId) {
      const entry = world.robots.get(robotId);
      if (!entry) throw new RangeError(`unknown robot: ${robotId}`);
      return world.robotNow(entry);
    },

    /** The hub's clock runs `ms` ahead of real time (behind when negative). */
    setClockOffset(ms) {
      if (!Number.isFinite(ms)) throw new TypeError(`clock offset must be a finite number: ${ms}`);
      policy.clockOffsetMs = ms;
    },

    /** No more grant renewals: the current grants run out. */
    stopRenewals() {
      policy.renewals = false;
    },

    /** Renewals again, starting with a fresh grant at once. */
    resumeRenewals() {
      policy.renewals = true;
      for (const session of world.bound()) world.issueGrant(session);
    },

    /** Later grants carry `access` (`accessBasis`, `canControl`, `canObserve`, `lease`); one goes out at once. */
    setAccess(access) {
      policy.access = {
        accessBasis: null,
        canControl: false,
        canObserve: false,
        lease: null,
        ...access,
      };
      for (const session of world.bound()) world.issueGrant(session);
    },

    /** `time:sync` answers leave `ms` after the request arrived; 0 ends the delay. */
    delayAcks(ms) {
      if (!Number.isFinite(ms) || ms < 0)
        throw new RangeError(`ack delay must be 0 or more: ${ms}`);
      policy.ackDelayMs = ms;
    },

    /** The next `count` `time:sync` requests get no answer (all of them by default); 0 ends it. */
    dropAcks(count = Infinity) {
      checkCount("dropped acks", count);
      policy.acksToDrop = count;
    },

    /**
     * Every later `profile_command` is refused with `error`; null refuses
     * without any error text. Nothing reaches the robot.
     */
    denyCommands(error = "command refused") {
      if (error !== null && typeof error !== "string")
        throw new TypeError("error must be a text or null");
      policy.denial = error;
    },

    allowCommands() {
      policy.denial = undefined;
    },

    /** A fresh grant with `overrides` merged in, sent as it is. */
    sendGrant(overrides = {}) {
      toBound((session) => ({ ...makeGrant(grantArgs(session)), ...overrides }));
    },

    /** A grant that runs longer than any grant may. */
    sendBadGrant() {
      toBound((session) => badGrant(grantArgs(session)));
    },

    /** A grant for another robot. */
    sendForeignGrant() {
      toBound((session) => foreignGrant(grantArgs(session)));
    },

    /** A grant issued a second before the last one this session received from the hub. */
    sendOlderGrant() {
      toBound((session) =>
        olderGrant({
          ...grantArgs(session),
          lastServerTimeMs: session.lastServerTimeMs ?? world.now(),
        }),
      );
    },

    /** An `auth_state` with `status`. */
    sendAuthState(status) {
      toBound(() => ({ status }), "auth_state");
    },

    /** Later profile synchronisations stay "pending" until `releaseProfileSync`. */
    holdProfileSync() {
      policy.holdProfileSync = true;
    },

    /** Ends the hold and moves every current synchronisation to `state`. */
    releaseProfileSync(state = "ready") {
      if (!SYNC_STATES.includes(state))
        throw new RangeError(`sync state must be one of ${SYNC_STATES}: ${state}`);
      policy.holdProfileSync = false;
      for (const session of world.bound()) world.finishProfileSync(session, state);
    },

    /** The robot reloads its profiles: `hardware_profiles` again, with a new synchronisation id. */
    resyncProfiles() {
      for (const session of world.bound()) world.sendProfiles(session);
    },

    /** The robot's status becomes `status` ("online" or anything else); telemetry follows it. */
    setRobotStatus(robotId, status) {
      const entry = world.robots.get(robotId);
      if (!entry) throw new RangeError(`unknown robot: ${robotId}`);
      if (typeof status !== "string") throw new TypeError("status must be a text");
      entry.status = status;
      if (status !== "online") world.stopRobot(entry);
      for (const session of world.bound(robotId)) {
        world.sendStatus(session);
        world.startTelemetry(session);
      }
    },

    /** Telemetry in `shape` ("nested", "flat", "metrics") under `event` ("tessirod_telemetry" or "telemetry"). */
    setTelemetry({ shape = policy.telemetryShape, event = policy.telemetryEvent } = {}) {
      if (!TELEMETRY_SHAPES.includes(shape))
        throw new RangeError(`unknown telemetry shape: ${shape}`);
      if (event !== "tessirod_telemetry" && event !== "telemetry") {
        throw new RangeError(`telemetry event must be tessirod_telemetry or telemetry: ${event}`);
      }
      policy.telemetryShape = shape;
      policy.telemetryEvent = event;
    },

    /** Sends `event` with `payload` to every connected socket, as it is. */
    send(event, payload) {
      for (const session of world.sessions.values()) session.socket.emit(event, payload);
    },

    /**
     * Closes the transport under every socket as a network fault would: the
     * page sees "transport close" and its client reconnects by itself.
     */
    dropTransport() {
      for (const session of world.sessions.values()) session.socket.conn.close();
    },

    /** Disconnects every socket on the hub's initiative; the page's client does not reconnect. */
    kick() {
      for (const session of world.sessions.values()) session.socket.disconnect(true);
    },

    /** Later handshakes fail with `message`, whatever token they carry. */
    refuseHandshakes(message = "Hub refused the connection") {
      if (typeof message !== "string" || message === "")
        throw new TypeError("message must be a non-empty text");
      policy.refusal = message;
    },

    acceptHandshakes() {
      policy.refusal = null;
    },

    /**
     * Back to a well-behaved hub: real clock, renewals on, prompt answers,
     * commands allowed, operator grants, handshakes accepted, nested telemetry.
     * The logs are emptied; connections and robots stay as they are.
     */
    reset() {
      world.resetPolicy();
      world.received.length = 0;
      world.handshakes.length = 0;
    },
  };
}
