// What the stand-in hub knows and does: its clock, its robots with their
// simulations, and one session per connected socket. A session is bound to a
// robot by `auth_wendrell`; from then on it receives the robot's profiles,
// status, renewed lease grants and telemetry, and its profile commands act on
// the simulated robot. The test controls (controls.mjs) steer this world.

import { actionOf, demoProfiles, profileRules } from "./profiles.mjs";
import { advance, applyAction, createRobot, stopDriving } from "./robot.mjs";
import {
  grantAllowsControl,
  hubTime,
  makeGrant,
  MAX_GRANT_MS,
  operatorAccess,
} from "./grants.mjs";
import { createCalvorn } from "./calvorn.mjs";
import { createCameraDesk } from "./media/camera.mjs";
import { createMediaDesk } from "./media/index.mjs";
import { createObservation } from "./observation.mjs";
import { telemetryPayload } from "./telemetry.mjs";

/**
 * Default pacing. Grants run the full five seconds and are renewed every two,
 * so one late renewal never lets a grant lapse; telemetry comes twice a second
 * so that the instruments move smoothly; the profile synchronisation stays
 * pending briefly, as on a robot that reloads its profiles.
 */
export const DEFAULT_TIMING = Object.freeze({
  grantMs: MAX_GRANT_MS,
  renewEveryMs: 2000,
  telemetryEveryMs: 500,
  profileSyncMs: 150,
});

function checkTiming(timing) {
  for (const [key, value] of Object.entries(timing)) {
    if (!(key in DEFAULT_TIMING))
      throw new RangeError(`unknown timing: ${key}`);
    if (!Number.isFinite(value) || value <= 0)
      throw new RangeError(`${key} must be above 0: ${value}`);
  }
  const merged = { ...DEFAULT_TIMING, ...timing };
  if (merged.grantMs > MAX_GRANT_MS)
    throw new RangeError(`grantMs must be at most ${MAX_GRANT_MS}`);
  if (merged.renewEveryMs >= merged.grantMs) {
    throw new RangeError(
      "renewEveryMs must be below grantMs, or every grant would lapse before its renewal",
    );
  }
  return merged;
}

/**
 * How a well-behaved hub acts: real clock, renewals on, prompt answers,
 * commands allowed, operator grants, handshakes accepted, nested telemetry.
 * The test controls change it and `reset` brings it back.
 */
function wellBehavedPolicy() {
  return {
    clockOffsetMs: 0,
    renewals: true,
    ackDelayMs: 0,
    acksToDrop: 0,
    /** undefined: commands run; null: refused without an error text; text: refused with it. */
    denial: undefined,
    refusal: null,
    access: operatorAccess,
    holdProfileSync: false,
    telemetryShape: "nested",
    telemetryEvent: "tessirod_telemetry",
  };
}

export function createWorld({ robots, timing = {}, media = false }) {
  const pace = checkTiming(timing);
  const timers = new Set();
  const sessions = new Map();
  const received = [];
  const handshakes = [];
  let syncCounter = 0;

  const policy = wellBehavedPolicy();

  const world = new Map();
  for (const r of robots) {
    world.set(r.id, {
      id: r.id,
      name: r.name,
      status: r.status,
      boardPreset: r.boardPreset ?? null,
      profiles: r.profiles ?? demoProfiles,
      robot: createRobot({ at: Date.now() }),
      /** The socket whose command last acted: it is stopped when that link ends. */
      controller: null,
    });
  }

  const later = (fn, ms) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      fn();
    }, ms);
    timers.add(timer);
    return timer;
  };
  const every = (fn, ms) => {
    const timer = setInterval(fn, ms);
    timers.add(timer);
    return timer;
  };
  const cancel = (timer) => {
    if (timer === null || timer === undefined) return;
    clearTimeout(timer);
    clearInterval(timer);
    timers.delete(timer);
  };

  const now = () => Date.now() + policy.clockOffsetMs;

  /** The robot `id` brought up to the present moment. */
  const robotNow = (entry) => {
    entry.robot = advance(entry.robot, Date.now());
    return entry.robot;
  };

  // With `media` the robots carry the P4 media board and answer the page's
  // video and audio events; without it they stay silent, as older boards do.
  const mediaDesk = createMediaDesk({
    enabled: media,
    robots: world,
    robotNow,
    mayControl: (session) => grantAllowsControl(session.grant, now()),
  });

  // The robots' nearby devices answer the page's proximity events.
  const calvorn = createCalvorn({
    world: {
      later,
      bound: () => [...sessions.values()].filter((s) => s.robotId !== null),
    },
    mayControl: (session) => grantAllowsControl(session.grant, now()),
  });
  // Robots with the older S3 board push JPEG frames of their camera instead.
  const cameraDesk = createCameraDesk({
    enabled: media,
    robots: world,
    robotNow,
    mayControl: (session) => grantAllowsControl(session.grant, now()),
  });
  mediaDesk.controls.cameras = cameraDesk.controls.cameras;

  // Rentals decide who controls and who only watches a rented robot.
  const observation = createObservation({
    world: {
      bound: (robotId) => [...sessions.values()].filter((s) => s.robotId === robotId),
      robots: world,
      issueGrant: (session) => issueGrant(session),
      stopRobot: (entry) => stopRobot(entry),
    },
    mayObserve: (session) =>
      Boolean(
        session.grant?.canObserve &&
          session.grant.validUntil &&
          now() < Date.parse(session.grant.validUntil),
      ),
  });

  const stopRobot = (entry) => {
    entry.robot = stopDriving(robotNow(entry));
    entry.controller = null;
  };

  const emit = (session, event, payload) => {
    session.socket.emit(event, payload);
  };

  function issueGrant(session) {
    const serverTimeMs = now();
    const grant = makeGrant({
      robotId: session.robotId,
      serverTimeMs,
      durationMs: pace.grantMs,
      access: observation.accessFor(session) ?? policy.access,
    });
    session.grant = grant;
    session.lastServerTimeMs = serverTimeMs;
    emit(session, "lease_state", grant);
    observation.granted(session);
    // The robot must not keep driving on a grant that nobody renews: when the
    // grant lapses and its holder was the last to drive, the hub stops the
    // robot itself, whatever the page does.
    cancel(session.timers.lapse);
    session.timers.lapse = later(() => {
      const entry = world.get(session.robotId);
      if (entry && entry.controller === session.socket.id) stopRobot(entry);
    }, pace.grantMs);
  }

  function sendTelemetry(session) {
    const entry = world.get(session.robotId);
    if (!entry) return;
    session.seq += 1;
    const payload = telemetryPayload(robotNow(entry), {
      robotId: entry.id,
      seq: session.seq,
      shape: policy.telemetryShape,
    });
    emit(session, policy.telemetryEvent, {
      ...payload,
      ...mediaDesk.telemetry(session),
    });
  }

  function startTelemetry(session) {
    cancel(session.timers.telemetry);
    session.timers.telemetry = null;
    const entry = world.get(session.robotId);
    if (entry?.status !== "online") return;
    session.timers.telemetry = every(
      () => sendTelemetry(session),
      pace.telemetryEveryMs,
    );
  }

  function finishProfileSync(session, state) {
    cancel(session.timers.sync);
    session.timers.sync = null;
    if (!session.syncId) return;
    session.syncState = state;
    emit(session, "hardware_profile_sync", {
      tessirod_id: session.robotId,
      sync_id: session.syncId,
      state,
    });
  }

  function sendProfiles(session) {
    const entry = world.get(session.robotId);
    syncCounter += 1;
    session.syncId = `sync-${syncCounter}`;
    session.syncState = "pending";
    const payload = { tessirod_id: entry.id };
    if (entry.boardPreset) payload.board_preset = entry.boardPreset;
    payload.rules = profileRules(entry.profiles);
    payload.sync = { sync_id: session.syncId, state: "pending" };
    emit(session, "hardware_profiles", payload);
    cancel(session.timers.sync);
    session.timers.sync = policy.holdProfileSync
      ? null
      : later(() => finishProfileSync(session, "ready"), pace.profileSyncMs);
  }

  function sendStatus(session) {
    const entry = world.get(session.robotId);
    emit(session, "tessirod_status", {
      tessirod_id: entry.id,
      status: entry.status,
    });
  }

  function unbind(session) {
    observation.end(session);
    mediaDesk.end(session);
    cameraDesk.end(session);
    for (const key of Object.keys(session.timers)) {
      cancel(session.timers[key]);
      session.timers[key] = null;
    }
    const entry = world.get(session.robotId);
    if (entry && entry.controller === session.socket.id) stopRobot(entry);
    session.robotId = null;
    session.grant = null;
    session.syncId = null;
    session.syncState = null;
  }

  /** `auth_wendrell`: binds the session to the robot it names, or refuses. */
  function authenticate(session, payload) {
    unbind(session);
    const id = payload?.tessirod_id;
    const entry = typeof id === "string" ? world.get(id) : undefined;
    if (!entry) {
      emit(session, "auth_state", { status: "denied" });
      return;
    }
    session.robotId = entry.id;
    session.seq = 0;
    emit(session, "auth_state", { status: "success" });
    sendProfiles(session);
    sendStatus(session);
    issueGrant(session);
    observation.bound(session);
    session.timers.renew = every(() => {
      if (policy.renewals) issueGrant(session);
    }, pace.renewEveryMs);
    startTelemetry(session);
  }

  /** `time:sync`: the hub's receive and send times, unless the controls say otherwise. */
  function answerSync(ack) {
    if (typeof ack !== "function") return;
    const receivedAt = now();
    if (policy.acksToDrop > 0) {
      policy.acksToDrop -= 1;
      return;
    }
    const answer = () =>
      ack({
        protocolVersion: 1,
        serverReceivedAt: hubTime(receivedAt),
        serverSentAt: hubTime(now()),
      });
    if (policy.ackDelayMs > 0) later(answer, policy.ackDelayMs);
    else answer();
  }

  function result(session, profileId, error) {
    const payload = { profile_id: profileId, success: error === undefined };
    if (error !== undefined && error !== null) payload.error = error;
    emit(session, "hardware_profile_result", payload);
  }

  /** `profile_command`: acts on the robot and answers with `hardware_profile_result`. */
  function command(session, payload) {
    const profileId = payload?.profile_id;
    if (typeof profileId !== "string" || profileId === "") {
      result(
        session,
        typeof profileId === "string" ? profileId : "",
        "invalid command",
      );
      return;
    }
    if (policy.denial !== undefined) {
      result(session, profileId, policy.denial);
      return;
    }
    const { enabled, value } = payload;
    if (
      (enabled !== undefined && typeof enabled !== "boolean") ||
      (value !== undefined && typeof value !== "number")
    ) {
      result(session, profileId, "invalid command");
      return;
    }
    const entry = world.get(session.robotId);
    if (!entry) {
      result(session, profileId, "not authenticated");
      return;
    }
    const action = actionOf(entry.profiles, profileId);
    if (!action) {
      result(session, profileId, "unknown profile");
      return;
    }
    // Switching something off is always carried out: a stop must never be
    // lost to a lapsed grant. Anything else needs a grant that allows control.
    if (enabled !== false && !grantAllowsControl(session.grant, now())) {
      result(session, profileId, "no control lease");
      return;
    }
    const outcome = applyAction(robotNow(entry), action, { enabled, value });
    if (outcome.error) {
      result(session, profileId, outcome.error);
      return;
    }
    entry.robot = outcome.robot;
    entry.controller = session.socket.id;
    result(session, profileId);
  }

  return {
    pace,
    policy,
    resetPolicy: () => Object.assign(policy, wellBehavedPolicy()),
    sessions,
    received,
    media: mediaDesk,
    calvorn,
    observation,
    cameras: cameraDesk,
    handshakes,
    robots: world,
    now,
    robotNow,
    later,

    /** A new socket: its session, with every event it sends recorded in order. */
    open(socket) {
      const session = {
        socket,
        /** The account of the handshake's token, when it names one. */
        subject: socket.data?.subject ?? null,
        robotId: null,
        grant: null,
        lastServerTimeMs: null,
        seq: 0,
        syncId: null,
        syncState: null,
        timers: { renew: null, lapse: null, telemetry: null, sync: null },
      };
      sessions.set(socket.id, session);
      socket.onAny((event, ...args) => {
        const data = args.filter((arg) => typeof arg !== "function");
        received.push({
          event,
          payload: data[0],
          args: data,
          socket: socket.id,
          at: Date.now(),
        });
      });
      socket.on("auth_wendrell", (payload) => authenticate(session, payload));
      socket.on("time:sync", (_payload, ack) => answerSync(ack));
      socket.on("profile_command", (payload) => command(session, payload));
      socket.on("disconnect", () => {
        unbind(session);
        sessions.delete(socket.id);
      });
      mediaDesk.open(session);
      observation.open(session);
      calvorn.open(session);
      cameraDesk.open(session);
    },

    issueGrant,
    sendProfiles,
    finishProfileSync,
    sendStatus,
    startTelemetry,
    stopRobot,

    /** Sessions bound to a robot (to `robotId` when given). */
    bound(robotId) {
      return [...sessions.values()].filter(
        (s) =>
          s.robotId !== null &&
          (robotId === undefined || s.robotId === robotId),
      );
    },

    stop() {
      for (const timer of timers) {
        clearTimeout(timer);
        clearInterval(timer);
      }
      timers.clear();
    },
  };
}
