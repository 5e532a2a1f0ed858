import type { VideoSink } from "./types";
import { registerSurface, type NativePicture } from "./videoSurface";

// Until a key frame names its profile, the decoder is set up for
// constrained baseline.
const H264_CODEC = "avc1.42e01f";

/**
 * The codec string ("avc1." and the profile, constraint and level bytes) of
 * the sequence parameter set an access unit in byte-stream form carries, or
 * null without one. A robot may send main or high profile.
 */
export function codecOfAccessUnit(unit: Uint8Array): string | null {
  for (let i = 0; i + 6 < unit.length; i += 1) {
    if (unit[i] !== 0 || unit[i + 1] !== 0 || unit[i + 2] !== 1) continue;
    if (((unit[i + 3] ?? 0) & 0x1f) !== 7) continue;
    const hex = (at: number) => (unit[at] ?? 0).toString(16).padStart(2, "0");
    return `avc1.${hex(i + 4)}${hex(i + 5)}${hex(i + 6)}`;
  }
  return null;
}

// Where the engine cannot capture a canvas on request, the track's frames
// follow the canvas's changes, so its rate follows the robot's; this only
// caps it.
const CAPTURE_FPS = 60;
// The track carries a picture at least this often though none is wanted
// (`SurfaceHandle.frameWanted`): the element's frame stays this fresh for
// whoever draws it.
const KEEP_FRESH_MS = 1000;
// The engine's decoder, given a steady stream of units, holds back up to
// half a second of them and lets them go at once; given one at a time it
// answers within a millisecond or two. So one unit is in the decoder at a
// time. A unit that gets no picture (the decoder drops a broken one) frees
// the next after this long.
const DECODE_STALL_MS = 100;
// Units waiting behind the decoder beyond this (half a second at 30 fps) are
// late already: the wait is cut back to the newest key frame. Without one
// among them, four times as many are dropped and the next key frame starts
// again.
const MAX_WAITING = 15;
// A key frame that arrives with this many units (100 ms at 30 fps) still
// waiting before it is decoded next and they are dropped: a decoder that
// cannot keep up (a busy machine) then shows pictures at most one key-frame
// interval behind the robot rather than a growing backlog of them, and the
// operator sees the robot react to a key that much sooner. Fewer waiting
// units are a passing jitter and are all shown.
const CATCH_UP_WAITING = 3;
// A decoder that has taken this many units in a row without a picture or an
// error (three seconds of the stall wait above, well past the most it holds
// back) has stopped answering: the engine's decoder can end up so after a
// busy moment, and would otherwise be fed one unit every stall wait for ever
// while the operator sees the last picture (or none). It is replaced, and
// the next key frame starts the new one.
const STUCK_STALLS = 30;

// A stream that has been arriving this long without a single decoded
// picture has lost its start: the key frame it began with (and a sender may
// send the next only when asked), or a decoder that took it and gave
// nothing. The sender is then asked for a key frame, again after as long
// while there is still no picture.
export const NO_PICTURE_MS = 2000;

/** Why a stream that arrives shows no picture, for the log. */
export type NoPictureReason = "no key frame arrived" | "the decoder gave no picture";

/**
 * Watches that a stream which arrives turns into pictures: `unit` is told of
 * every unit and answers the reason when the stream has gone `NO_PICTURE_MS`
 * without one (and starts counting again), else null; `picture` is told of
 * every decoded picture.
 */
export class PictureWatch {
  private since: number | null = null;

  unit(now: number, waitingForKey: boolean): NoPictureReason | null {
    if (this.since === null) {
      this.since = now;
      return null;
    }
    if (now - this.since < NO_PICTURE_MS) return null;
    this.since = now;
    return waitingForKey ? "no key frame arrived" : "the decoder gave no picture";
  }

  picture(): void {
    this.since = null;
  }
}

// The units between key frames go undecoded while the page needs no more
// pictures than the key frames give (`KeyFrameSparing`), as long as the
// sender's key frames come at least this often: the track's picture is then
// never older than this.
const SPARE_KEY_GAP_MS = 1500;

/**
 * Which units may go undecoded. In the window, while it draws the picture
 * itself and no reader waits (`idle`), the page's decoder serves only the
 * track's picture of about once a second, so the units between key frames
 * are skipped. Once more pictures are wanted again, or the sender's key
 * frames come later than `SPARE_KEY_GAP_MS`, decoding starts again at the
 * next key frame, which is asked for at once.
 */
class KeyFrameSparing {
  private lastKey = -Infinity;
  private gap = Infinity;
  // Units have been skipped since the last key frame: nothing decodes
  // before the next one.
  private broken = false;
  private asked = false;
  /** Whether the pictures now decoded are key frames alone. */
  keyOnly = false;

  /** Whether the unit that arrives at `now` goes undecoded. */
  skip(now: number, key: boolean, idle: boolean, requestKeyFrame: () => void): boolean {
    if (key) {
      this.gap = now - this.lastKey;
      this.lastKey = now;
      this.broken = false;
      this.asked = false;
      return false;
    }
    const steady = this.gap <= SPARE_KEY_GAP_MS && now - this.lastKey <= SPARE_KEY_GAP_MS;
    if (!this.broken) {
      this.keyOnly = idle && steady;
      this.broken = this.keyOnly;
      return this.broken;
    }
    if ((!idle || !steady) && !this.asked) {
      this.asked = true;
      requestKeyFrame();
    }
    return true;
  }
}

interface Unit<T> {
  chunk: T;
  key: boolean;
}

/** What the decoder is fed, in order, one unit at a time. */
export class DecodeQueue<T> {
  private readonly waiting: Unit<T>[] = [];
  private busy = false;
  private needKey = false;
  private stall: ReturnType<typeof setTimeout> | null = null;
  private stalls = 0;

  /**
   * `decode` hands a unit to the decoder, or answers false when it cannot
   * take one; `stuck` is told when the decoder has stopped answering.
   */
  constructor(
    private readonly decode: (chunk: T) => boolean,
    private readonly stuck: () => void = () => {},
  ) {}

  /** Queues a unit and feeds the decoder when it is free. */
  push(chunk: T, key: boolean): void {
    if (this.needKey && !key) return;
    this.needKey = false;
    if (key && this.waiting.length >= CATCH_UP_WAITING) this.waiting.length = 0;
    this.waiting.push({ chunk, key });
    if (this.waiting.length > MAX_WAITING) {
      const lastKey = this.waiting.map((unit) => unit.key).lastIndexOf(true);
      if (lastKey > 0) this.waiting.splice(0, lastKey);
      else if (lastKey < 0 && this.waiting.length > 4 * MAX_WAITING) {
        this.waiting.length = 0;
        this.needKey = true;
      }
    }
    this.feed();
  }

  /** The decoder has given a picture (or given up on one): feed the next. */
  done(): void {
    this.stalls = 0;
    this.next();
  }

  /** Forgets whatever waits (a new decoder starts at a key frame). */
  clear(): void {
    this.waiting.length = 0;
    this.done();
  }

  get length(): number {
    return this.waiting.length;
  }

  private next(): void {
    this.busy = false;
    if (this.stall !== null) clearTimeout(this.stall);
    this.stall = null;
    this.feed();
  }

  private stalled(): void {
    this.stalls += 1;
    if (this.stalls >= STUCK_STALLS) {
      this.stalls = 0;
      this.stuck();
    }
    if (this.busy) this.next();
  }

  private feed(): void {
    if (this.busy) return;
    const unit = this.waiting[0];
    if (unit === undefined || !this.decode(unit.chunk)) return;
    this.waiting.shift();
    this.busy = true;
    this.stall = setTimeout(() => this.stalled(), DECODE_STALL_MS);
  }
}

/**
 * The capture track of `canvas` and how to put the canvas's picture in it:
 * on request where the engine can, else the track follows every change.
 */
function captureOf(canvas: HTMLCanvasElement): {
  track: MediaStreamTrack | undefined;
  capture: (() => void) | null;
} {
  const track = canvas.captureStream(0).getVideoTracks()[0] as
    Partial<CanvasCaptureMediaStreamTrack> | undefined;
  const requestFrame = track?.requestFrame;
  if (track !== undefined && typeof requestFrame === "function")
    return { track: track as MediaStreamTrack, capture: () => requestFrame.call(track) };
  track?.stop?.();
  return { track: canvas.captureStream(CAPTURE_FPS).getVideoTracks()[0], capture: null };
}

/**
 * Decodes H.264 access units (byte-stream form, parameter sets in every key
 * frame) with WebCodecs straight onto a canvas that stands on the page in
 * place of the element that plays the track (`videoSurface`). The track is
 * the canvas's capture, so the element still knows the video's size and a
 * reader of its frames still gets them; it carries a picture when one is
 * wanted (a new size, an element given the track, a reader) and otherwise
 * about once a second, since every picture in it is read back and played
 * once more by the element for nobody to see.
 *
 * Where the window shows the picture itself (`native`), the canvas is drawn
 * only for the track's pictures, and while no reader waits only key frames
 * are decoded (`KeyFrameSparing`).
 */
export function createVideoSink(
  native: NativePicture | null = null,
  requestKeyFrame: () => void = () => undefined,
): VideoSink {
  const canvas = document.createElement("canvas");
  // Empty until the first picture sizes it: the engine may take a frame of
  // the canvas as its capture starts, and a blank 300 x 150 one would give
  // the element a false size until the first decoded picture.
  canvas.width = 0;
  canvas.height = 0;
  const context = canvas.getContext("2d");
  const { track, capture } = captureOf(canvas);
  if (context === null || track === undefined) throw new Error("H.264 is unavailable");
  const surface = registerSurface(track, canvas, native);
  let captured = -Infinity;
  let stopped = false;
  let codec = H264_CODEC;
  let waitingForKey = true;
  const watch = new PictureWatch();
  const sparing = new KeyFrameSparing();
  // Nobody needs more pictures than the track's one a second.
  const idle = (now: number) =>
    capture !== null && !surface.onPage() && !surface.frameWanted(now) && !surface.drawWanted(now);
  const queue = new DecodeQueue<EncodedVideoChunk>(
    (chunk) => {
      if (decoder.state !== "configured") return false;
      decoder.decode(chunk);
      return true;
    },
    () => {
      // A decoder that no longer answers is closed; the next key frame
      // starts a fresh one.
      if (decoder.state !== "closed") decoder.close();
      waitingForKey = true;
      queue.clear();
    },
  );
  const show = (frame: VideoFrame) => {
    // The decoder takes the next unit first and decodes it on its own
    // thread while this frame is drawn here, instead of idling until the
    // draw is done.
    queue.done();
    watch.picture();
    const resized = canvas.width !== frame.displayWidth || canvas.height !== frame.displayHeight;
    if (resized) {
      canvas.width = frame.displayWidth;
      canvas.height = frame.displayHeight;
    }
    const now = performance.now();
    const wanted =
      capture !== null &&
      (resized || surface.frameWanted(now) || sparing.keyOnly || now - captured >= KEEP_FRESH_MS);
    if (wanted || capture === null || surface.onPage() || surface.drawWanted(now))
      context.drawImage(frame, 0, 0);
    frame.close();
    if (wanted) {
      captured = now;
      capture();
    }
    if (wanted || capture === null) surface.pictured(now);
  };
  // A broken access unit closes the decoder for good; the next key frame
  // starts a fresh one.
  const fresh = (): VideoDecoder =>
    new VideoDecoder({
      output: show,
      error: () => {
        waitingForKey = true;
        queue.clear();
      },
    });
  let decoder = fresh();
  decoder.configure({ codec, optimizeForLatency: true });

  return {
    track,
    push(accessUnit, key, timestampUs) {
      if (stopped) return;
      const now = performance.now();
      const lost = watch.unit(now, waitingForKey);
      if (lost !== null) {
        // A decoder that took the units and gave nothing is replaced by the
        // stall check above once it has had three seconds; either way the
        // next key frame is asked for now, since it may never come unasked.
        console.warn(
          `[video] no picture ${NO_PICTURE_MS / 1000} s into the stream: ${lost}; ` +
            "asking the sender for a key frame",
        );
        requestKeyFrame();
      }
      if (key) {
        // A key frame of another profile sets the decoder up anew.
        const named = codecOfAccessUnit(accessUnit);
        if (named !== null && named !== codec) {
          codec = named;
          if (decoder.state === "configured") decoder.reset();
          queue.clear();
          waitingForKey = true;
        }
      }
      if (waitingForKey) {
        if (!key) return;
        if (decoder.state === "closed") decoder = fresh();
        if (decoder.state !== "configured") decoder.configure({ codec, optimizeForLatency: true });
        waitingForKey = false;
      }
      if (sparing.skip(now, key, idle(now), requestKeyFrame)) return;
      queue.push(
        new EncodedVideoChunk({
          type: key ? "key" : "delta",
          timestamp: timestampUs,
          data: accessUnit,
        }),
        key,
      );
    },
    stop() {
      stopped = true;
      queue.clear();
      if (decoder.state !== "closed") decoder.close();
      track.stop();
      surface.release();
      // The picture's pixels (several megabytes at the robot's size) live
      // outside the script heap, so the collector, which sees only the small
      // canvas object, would keep them long after the session: a link that
      // reconnects again and again grew the web process by each session's
      // picture. An empty canvas gives them back at once.
      canvas.width = 0;
      canvas.height = 0;
    },
  };
}
