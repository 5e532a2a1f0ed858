// The camera of robots with the older S3 media board: no WebRTC, but single
// JPEG frames pushed to the page in `quorvane:video` events, steered by the
// page's `wendrell_command` events (`camera:stream`, `camera:fps`,
// `camera:framesize`, `camera:quality`). Each bound socket has its own
// stream; the encoder restarts whenever the asked size, rate or quality
// changes.

import { startJpegEncoder } from "./encoder.mjs";

/** The frame sizes the camera knows, by the page's code. */
export const FRAME_SIZES = Object.freeze({
  5: Object.freeze({ width: 320, height: 240 }),
  7: Object.freeze({ width: 480, height: 320 }),
  8: Object.freeze({ width: 640, height: 480 }),
});

/** What the camera streams before anybody asks otherwise. */
export const CAMERA_DEFAULTS = Object.freeze({ fps: 30, framesize: 8, quality: 18 });

/** How long the camera waits for more settings before it applies them. */
const COMMAND_SETTLE_MS = 20;

/** Rates the camera accepts, in frames per second. */
const MAX_FPS = 60;

/**
 * The ffmpeg quantiser for the board's JPEG quality (0 best to 63 worst,
 * the page asks for 18): half of it, within ffmpeg's 2 to 31.
 */
export function qscaleOf(quality) {
  return Math.min(31, Math.max(2, Math.round(quality / 2)));
}

/** Whether the board preset names the older S3 board (no P4 in it). */
export function isS3Board(preset) {
  return typeof preset === "string" && preset !== "" && !/p4|tessirod_v05/i.test(preset);
}

/**
 * The camera desk. `enabled` says whether cameras stream at all; `robots`
 * is the world's map; `mayControl(session)` whether a session's grant
 * allows control now.
 */
export function createCameraDesk({ enabled, robots, robotNow, mayControl }) {
  const cameras = new Map();
  const stopping = new Set();

  const isCameraRobot = (session) =>
    enabled && session.robotId !== null && isS3Board(robots.get(session.robotId)?.boardPreset);

  function cameraOf(session) {
    let camera = cameras.get(session.socket.id);
    if (!camera) {
      camera = {
        session,
        robotId: session.robotId,
        streaming: false,
        ...CAMERA_DEFAULTS,
        encoder: null,
        running: null,
        framesSent: 0,
        lastFrame: null,
        commands: [],
        applying: Promise.resolve(),
        scheduled: false,
        closed: false,
      };
      cameras.set(session.socket.id, camera);
    }
    return camera;
  }

  /** Stops the running encoder of `camera` and, when it should stream, starts one as asked now. */
  function apply(camera) {
    camera.applying = camera.applying.then(async () => {
      const wanted =
        !camera.closed && camera.streaming
          ? { ...FRAME_SIZES[camera.framesize], fps: camera.fps, qscale: qscaleOf(camera.quality) }
          : null;
      const key = wanted && JSON.stringify(wanted);
      if (camera.running === key) return;
      if (camera.encoder) {
        const encoder = camera.encoder;
        camera.encoder = null;
        camera.running = null;
        const done = encoder.stop().finally(() => stopping.delete(done));
        stopping.add(done);
        await done;
      }
      if (!wanted || camera.closed) return;
      const entry = robots.get(camera.robotId);
      try {
        camera.encoder = await startJpegEncoder({
          ...wanted,
          robotId: camera.robotId,
          robotNow: () => robotNow(entry),
          onFrame: (jpeg) => {
            if (camera.closed || camera.session.robotId !== camera.robotId) return;
            camera.framesSent += 1;
            camera.lastFrame = { bytes: jpeg.length, ...FRAME_SIZES[camera.framesize] };
            camera.session.socket.emit("quorvane:video", jpeg);
          },
        });
        camera.running = key;
      } catch {
        // ffmpeg could not start; the camera stays dark, as a broken one does.
        camera.encoder = null;
        camera.running = null;
      }
    });
    return camera.applying;
  }

  /** `wendrell_command`: a camera setting from the page. */
  function command(session, payload) {
    if (!isCameraRobot(session)) return;
    if (payload?.tessirod_id !== session.robotId) return;
    const { event } = payload;
    const value = typeof payload.payload === "string" ? payload.payload : String(payload.payload);
    const camera = cameraOf(session);
    const stop = event === "camera:stream" && value === "0";
    // Stopping the stream is always carried out; anything else needs control.
    if (!stop && !mayControl(session)) return;
    camera.commands.push({ event, payload: value });
    const number = Number(value);
    switch (event) {
      case "camera:stream":
        if (value === "0" || value === "1") camera.streaming = value === "1";
        break;
      case "camera:fps":
        if (Number.isInteger(number) && number >= 1 && number <= MAX_FPS) camera.fps = number;
        break;
      case "camera:framesize":
        if (Object.hasOwn(FRAME_SIZES, value)) camera.framesize = number;
        break;
      case "camera:quality":
        if (Number.isInteger(number) && number >= 0 && number <= 63) camera.quality = number;
        break;
      default:
        return;
    }
    // Commands come in a burst (stream, rate, size, quality): they are
    // applied together, so the encoder starts once for all of them.
    if (camera.scheduled) return;
    camera.scheduled = true;
    setTimeout(() => {
      camera.scheduled = false;
      apply(camera);
    }, COMMAND_SETTLE_MS);
  }

  function end(session) {
    const camera = cameras.get(session.socket.id);
    if (!camera) return Promise.resolve();
    cameras.delete(session.socket.id);
    camera.closed = true;
    return apply(camera);
  }

  return {
    /** Starts answering the camera commands of a new socket's `session`. */
    open(session) {
      session.socket.on("wendrell_command", (payload) => command(session, payload));
    },

    /** The socket's session was unbound from its robot or went away: its stream ends. */
    end,

    async stop() {
      await Promise.all([...cameras.values()].map((camera) => end(camera.session)));
      await Promise.all([...stopping]);
    },

    controls: {
      /**
       * The cameras of the bound sockets: `socket`, `robotId`, `streaming`,
       * `fps`, `framesize`, `quality`, `framesSent`, `lastFrame` (its
       * `bytes`, `width` and `height`), the `commands` taken, in order, and
       * `pid` of the running encoder or null.
       */
      cameras() {
        return [...cameras.values()].map((camera) => ({
          socket: camera.session.socket.id,
          robotId: camera.robotId,
          streaming: camera.streaming,
          fps: camera.fps,
          framesize: camera.framesize,
          quality: camera.quality,
          framesSent: camera.framesSent,
          lastFrame: camera.lastFrame,
          commands: [...camera.commands],
          pid: camera.encoder?.pid ?? null,
        }));
      },
    },
  };
}
