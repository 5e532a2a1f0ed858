// The hub's side of the robot's WebRTC media ("webrtc-av-v2"): it answers
// the page's `video:*` and `audio:*` events for the simulated robots, which
// carry the P4 media board. A page discovers the robot's capabilities, opens
// a session for a profile, sends its offer and candidates; the robot's peer
// (peer.mjs) answers, trickles its loopback candidates, reports its state and
// streams until either side closes. Each socket has at most one session.
//
// The world (../world.mjs) hands every new socket's session to `open` and
// every unbound one to `end`; the test controls steer the robot's answers.

import { randomUUID } from "node:crypto";

import { isS3Board } from "./camera.mjs";
import { createRobotPeer, MediaFailure } from "./peer.mjs";

export const PROTOCOL = "webrtc-av-v2";

/** The robot's video profiles in their order; bit rates suit each size at a light compression. */
export const PROFILES = Object.freeze([
  { id: "544p25", width: 960, height: 544, fps: 25, bitrate: 1_200_000 },
  { id: "720p30", width: 1280, height: 720, fps: 30, bitrate: 2_500_000 },
  { id: "1080p30", width: 1920, height: 1080, fps: 30, bitrate: 4_500_000 },
]);

/** The audio the robot offers: PCMA at 8 kHz, mono, both ways. */
export const ROBOT_AUDIO = Object.freeze({
  codec: "pcma",
  sample_rate: 8000,
  channels: 1,
  send: true,
  receive: true,
  supported: true,
  reason: "",
});

/** The robot speaker's volume until someone changes it. */
export const DEFAULT_VOLUME = 20;

const isSession = (payload, media) =>
  media !== null &&
  typeof payload === "object" &&
  payload !== null &&
  payload.session_id === media.id;

/**
 * The media desk. `enabled` says whether the robots answer at all (a robot
 * without the media board stays silent); `robots` is the world's map of
 * robots, `mayControl(session)` whether a session's grant allows control now.
 */
export function createMediaDesk({ enabled, robots, robotNow, mayControl }) {
  const bySocket = new Map();
  const closing = new Set();
  const volumes = new Map();
  const policy = {
    supported: new Set(PROFILES.map((p) => p.id)),
    audio: { ...ROBOT_AUDIO },
    /** undefined: volume changes are carried out; null or a text: refused (with that reason). */
    volumeRefusal: undefined,
    /** The `ice_servers` value of later `video:session` payloads, sent as it stands. */
    iceServers: [],
  };

  const emit = (session, event, payload) => session.socket.emit(event, payload);

  /** Ends `media` of `session` without a word to the page; resolves when its peer is gone. */
  function finish(session, media) {
    if (session.media === media) session.media = null;
    if (!media.peer) return Promise.resolve();
    const done = media.peer.close().finally(() => closing.delete(done));
    closing.add(done);
    return done;
  }

  function capabilities(session) {
    const entry = robots.get(session.robotId);
    // A robot with the older S3 board has no WebRTC and stays silent.
    if (!entry || entry.status !== "online" || isS3Board(entry.boardPreset)) return;
    emit(session, "video:capabilities", {
      tessirod_id: entry.id,
      protocol: PROTOCOL,
      profiles: PROFILES.map((p) => ({ id: p.id, supported: policy.supported.has(p.id) })),
      audio: { ...policy.audio },
    });
  }

  function refuse(session, reason) {
    emit(session, "video:error", { reason });
  }

  function open(session, payload) {
    if (session.robotId === null) return refuse(session, "not authenticated");
    const entry = robots.get(session.robotId);
    if (isS3Board(entry.boardPreset)) return refuse(session, "unsupported protocol");
    if (entry.status !== "online") return refuse(session, "robot offline");
    if (!mayControl(session)) return refuse(session, "no control lease");
    if (payload?.protocol !== PROTOCOL) return refuse(session, "unsupported protocol");
    const profile = PROFILES.find((p) => p.id === payload.profile);
    if (!profile || !policy.supported.has(profile.id))
      return refuse(session, "unsupported profile");

    if (session.media) finish(session, session.media);
    const media = { id: randomUUID(), robotId: entry.id, profile, peer: null, early: [] };
    session.media = media;
    emit(session, "video:session", {
      tessirod_id: entry.id,
      protocol: PROTOCOL,
      profile: profile.id,
      session_id: media.id,
      ice_servers: policy.iceServers,
    });
  }

  /** The robot's media failed or closed: the page hears the state and the session ends. */
  function fail(session, media, state) {
    if (session.media !== media) return;
    emit(session, "video:state", { session_id: media.id, state });
    finish(session, media);
  }

  async function answer(session, media, offer) {
    const signal = (type, sdp) => {
      if (session.media === media)
        emit(session, "video:signal", { session_id: media.id, type, sdp });
    };
    media.peer = createRobotPeer({
      profile: media.profile,
      robotId: media.robotId,
      robotNow: () => robotNow(robots.get(media.robotId)),
      speakerVolume: () => volumes.get(media.robotId) ?? DEFAULT_VOLUME,
      events: {
        candidate: (line) => signal("candidate", line),
        endOfCandidates: () => signal("candidate", "end-of-candidates"),
        connected: () => {
          if (session.media === media)
            emit(session, "video:state", { session_id: media.id, state: "connected" });
        },
        failed: (state) => fail(session, media, state),
      },
    });
    for (const line of media.early.splice(0)) media.peer.addCandidate(line);
    try {
      const sdp = await media.peer.answer(offer);
      signal("answer", sdp);
      media.peer.releaseCandidates();
    } catch (error) {
      fail(
        session,
        media,
        error instanceof MediaFailure ? error.state : `failed: ${error.message}`,
      );
    }
  }

  function signal(session, payload) {
    const media = session.media;
    if (!isSession(payload, media) || typeof payload.sdp !== "string") return;
    if (!mayControl(session)) return refuse(session, "no control lease");
    if (payload.type === "offer") {
      // One offer per session: the page opens a new session to start over.
      if (media.peer === null) answer(session, media, payload.sdp);
    } else if (payload.type === "candidate") {
      if (media.peer === null) media.early.push(payload.sdp);
      else media.peer.addCandidate(payload.sdp);
    }
  }

  function close(session, payload) {
    if (isSession(payload, session.media)) finish(session, session.media);
  }

  function volume(session, payload) {
    const media = session.media;
    if (!isSession(payload, media)) return;
    const current = volumes.get(media.robotId) ?? DEFAULT_VOLUME;
    const answerWith = (success, percent, reason) =>
      emit(session, "audio:volume_state", { session_id: media.id, success, percent, reason });
    if (policy.volumeRefusal !== undefined) return answerWith(false, current, policy.volumeRefusal);
    const { percent } = payload;
    if (!Number.isInteger(percent) || percent < 0 || percent > 100)
      return answerWith(false, current, "invalid volume");
    volumes.set(media.robotId, percent);
    answerWith(true, percent, "");
  }

  const all = () => [...bySocket.values()].filter((session) => session.media);

  return {
    /** Starts answering the media events of a new socket's `session`. */
    open(session) {
      session.media = null;
      if (!enabled) return;
      bySocket.set(session.socket.id, session);
      const { socket } = session;
      socket.on("video:discover", () => capabilities(session));
      socket.on("video:open", (payload) => open(session, payload));
      socket.on("video:signal", (payload) => signal(session, payload));
      socket.on("video:close", (payload) => close(session, payload));
      socket.on("audio:volume", (payload) => volume(session, payload));
      socket.on("disconnect", () => bySocket.delete(socket.id));
    },

    /** Ends the media session of `session` (unbound from its robot or gone), without notice. */
    end(session) {
      if (session.media) finish(session, session.media);
    },

    /**
     * What the robot's telemetry says about its media, at the top level of
     * the payload: the camera's stream rate on this socket (0 while nothing
     * streams) and the speaker's volume. Nothing for a robot without the
     * media board.
     */
    telemetry(session) {
      if (!enabled || session.robotId === null) return {};
      if (isS3Board(robots.get(session.robotId)?.boardPreset)) return {};
      const streaming = session.media?.peer?.streaming ?? false;
      return {
        camera: { stream_fps: streaming ? session.media.profile.fps : 0 },
        audio: { speaker_output_volume_percent: volumes.get(session.robotId) ?? DEFAULT_VOLUME },
      };
    },

    /** Ends every session and waits until every peer and encoder is gone. */
    async stop() {
      for (const session of all()) finish(session, session.media);
      await Promise.all([...closing]);
    },

    controls: {
      /** Later capabilities mark only `ids` supported (the others are listed as unsupported). */
      setProfiles(ids) {
        for (const id of ids) {
          if (!PROFILES.some((p) => p.id === id)) throw new RangeError(`unknown profile: ${id}`);
        }
        policy.supported = new Set(ids);
      },

      /** Later capabilities describe the audio with `overrides` merged in. */
      setAudio(overrides) {
        policy.audio = { ...ROBOT_AUDIO, ...overrides };
      },

      /** Later volume changes are refused with `reason` (null: without one). */
      refuseVolume(reason = null) {
        if (reason !== null && typeof reason !== "string")
          throw new TypeError("reason must be a text or null");
        policy.volumeRefusal = reason;
      },

      acceptVolume() {
        policy.volumeRefusal = undefined;
      },

      /**
       * Later sessions carry `value` as their `ice_servers`, whatever it is
       * (a hub may send a malformed list; the client must stay up).
       */
      setIceServers(value) {
        policy.iceServers = value;
      },

      /** The robot speaker's volume of `robotId`. */
      volume(robotId) {
        return volumes.get(robotId) ?? DEFAULT_VOLUME;
      },

      /** Every open session's robot peer reports `state` (a text beginning "failed", or "closed") and ends. */
      fail(state = "failed: camera stopped") {
        for (const session of all()) fail(session, session.media, state);
      },

      /**
       * Every open session's robot peer stops without a word to the page, as
       * a robot whose media process died would: no state, no `video:close`;
       * the page has only the silence of the peer to go by. Resolves when
       * the peers are gone.
       */
      async kill() {
        await Promise.all(all().map((session) => finish(session, session.media)));
      },

      /** The hub closes every session with `video:close`. */
      close() {
        for (const session of all()) {
          emit(session, "video:close", { session_id: session.media.id });
          finish(session, session.media);
        }
      },

      /**
       * The open sessions: `socket`, `robotId`, `sessionId`, `profile`,
       * `answered` (an offer was taken), `sendsAudio`, `pids` of the running
       * encoders, `state` (the peer connection's and its ICE connection's),
       * `speakerPackets` (RTP packets of the page's audio received),
       * `currentSent` (`current_a` messages sent), `videoPackets` (RTP
       * packets of the camera sent) and `soundDroppedMs` (the microphone's
       * sound dropped while this process stalled).
       */
      sessions() {
        return all().map(({ socket, media }) => ({
          socket: socket.id,
          robotId: media.robotId,
          sessionId: media.id,
          profile: media.profile.id,
          answered: media.peer !== null,
          sendsAudio: media.peer?.sendsAudio ?? false,
          pids: media.peer?.pids ?? [],
          state: media.peer?.state ?? null,
          ...(media.peer?.counts ?? {
            soundDroppedMs: 0,
            speakerPackets: 0,
            currentSent: 0,
            speakerPeak: 0,
            speakerOutputPeak: 0,
            videoPackets: 0,
          }),
        }));
      },

      /**
       * The cameras' send timing since the last call, over every open
       * session: how late each frame left after its slot (ms) and how many
       * slots had no frame.
       */
      takeSendTiming() {
        const late = [];
        let skipped = 0;
        for (const { media } of all()) {
          const timing = media.peer?.takeTiming() ?? null;
          if (timing === null) continue;
          late.push(...timing.late);
          skipped += timing.skipped;
        }
        return { late, skipped };
      },

      /**
       * The cameras' frames encoded since the last call, over every open
       * session: each frame's number, its stamped time and when its last
       * packet left the encoder (`{ frame, stampMs, encodedAt }`).
       */
      takeFrameTrace() {
        return all().flatMap(({ media }) => media.peer?.takeFrames() ?? []);
      },

      /** Back to a robot that supports every profile, offers usable audio and takes any volume. */
      reset() {
        policy.supported = new Set(PROFILES.map((p) => p.id));
        policy.audio = { ...ROBOT_AUDIO };
        policy.volumeRefusal = undefined;
        policy.iceServers = [];
        volumes.clear();
      },
    },
  };
}
