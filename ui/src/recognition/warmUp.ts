// Warming the page's OpenCV module before the first scan. Every attempt
// starts a worker of its own on the page's one compiled module, and the
// engine compiles a module's functions to fast code only once they have
// run for a while: the page's first attempt would run its first frames on
// slow code (on a small machine its first identifications overran their
// time limits), while later attempts find that code already made. So once
// per page, right after the compile, one worker runs a made-up badge
// through the whole protocol (catalogue, two identify frames, a track
// frame) and is terminated; its answers are dropped. An operator's scan
// that starts while it runs ends it: on a small machine the two would
// share the cores, and the scan's own frames warm the same code.

import { renderArtwork } from "./descriptors";
import type { WorkerLike } from "./visionController";
import type { FrameMode, FrameRecord, MarquelleCatalog, PageMessage } from "./types";

/** The longest the warm-up's worker lives. */
export const warmUpLimitMs = 30_000;

const frameWidth = 640;
const frameHeight = 360;
/** Frame pixels per artwork pixel in the made-up frame. */
const badgeScale = 2;
const badgeTurnDeg = 12;

/** The made-up badge: four colours in an unsymmetrical layout, with an inner square. */
const palette = ["#202428", "#e8e4d8", "#c8402c", "#2c64b4"];

function artworkPixels(): Uint8Array {
  const pixels = new Uint8Array(64 * 64);
  for (let y = 0; y < 64; y += 1) {
    for (let x = 0; x < 64; x += 1) {
      let entry = 1;
      if (x < 4 || x > 59 || y < 4 || y > 59) entry = 0;
      else if (x < 30 && y < 28) entry = 2;
      else if (x >= 38 && x < 54 && y >= 36 && y < 52) entry = 3;
      else if (y >= 44 && x < 24) entry = 0;
      pixels[y * 64 + x] = entry;
    }
  }
  return pixels;
}

export function warmUpCatalog(): MarquelleCatalog {
  return {
    revision: "0".repeat(64),
    items: [
      {
        id: "00000000-0000-4000-8000-000000000000",
        version: "0".repeat(64),
        pixels: artworkPixels(),
        palette,
      },
    ],
  };
}

/**
 * A frame of the made-up badge on a light card over a darker shaded
 * ground, turned a little and centred `shift` pixels right of the middle.
 */
export function warmUpFrame(frameId: number, shift: number): FrameRecord {
  const artwork = renderArtwork(warmUpCatalog().items[0]!);
  const rgba = new Uint8Array(frameWidth * frameHeight * 4);
  const cx = frameWidth / 2 + shift;
  const cy = frameHeight / 2 + shift / 2;
  const turn = (badgeTurnDeg * Math.PI) / 180;
  const cos = Math.cos(turn);
  const sin = Math.sin(turn);
  const half = 32 * badgeScale;
  for (let y = 0; y < frameHeight; y += 1) {
    for (let x = 0; x < frameWidth; x += 1) {
      // Into the badge's own turned frame, in frame pixels from its centre.
      const u = (x - cx) * cos + (y - cy) * sin;
      const v = -(x - cx) * sin + (y - cy) * cos;
      let colour: readonly [number, number, number];
      if (Math.abs(u) < half && Math.abs(v) < half) {
        const from =
          (Math.floor((v + half) / badgeScale) * 64 + Math.floor((u + half) / badgeScale)) * 4;
        colour = [artwork[from]!, artwork[from + 1]!, artwork[from + 2]!];
      } else if (Math.abs(u) < half + 12 && Math.abs(v) < half + 12) {
        colour = [236, 236, 232];
      } else {
        const shade = 60 + Math.round((50 * y) / frameHeight) + ((x * 7 + y * 13) % 5);
        colour = [shade, shade, shade + 6];
      }
      const at = (y * frameWidth + x) * 4;
      rgba[at] = colour[0];
      rgba[at + 1] = colour[1];
      rgba[at + 2] = colour[2];
      rgba[at + 3] = 255;
    }
  }
  return {
    streamEpoch: "warm-up",
    frameId,
    mediaTimeMs: frameId * 40,
    capturedAt: frameId * 40,
    frameWidth,
    frameHeight,
    sampleWidth: frameWidth,
    sampleHeight: frameHeight,
    rgba: rgba.buffer,
  };
}

/** The frames the warm-up sends, in order: the badge is reported at the second and then tracked moved. */
const frames: { mode: FrameMode; shift: number }[] = [
  { mode: "identify", shift: 0 },
  { mode: "identify", shift: 0 },
  { mode: "track", shift: 5 },
];

interface Timers {
  setTimeout(run: () => void, ms: number): ReturnType<typeof setTimeout>;
  clearTimeout(timer: ReturnType<typeof setTimeout>): void;
}

/**
 * Runs the made-up badge through `worker` and terminates it: after the
 * last answer, at its first failure, after `warmUpLimitMs`, or when
 * `stop` aborts, whichever comes first. Resolves once the worker is
 * terminated.
 */
export function warmUpWorker(
  worker: WorkerLike,
  timers: Timers = {
    setTimeout: (run, ms) => setTimeout(run, ms),
    clearTimeout: (timer) => clearTimeout(timer),
  },
  stop?: AbortSignal,
): Promise<void> {
  return new Promise((resolve) => {
    let sent = 0;
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      timers.clearTimeout(limit);
      stop?.removeEventListener("abort", end);
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      worker.terminate();
      resolve();
    };
    const limit = timers.setTimeout(end, warmUpLimitMs);
    const post = (message: PageMessage, transfer?: Transferable[]) => {
      try {
        worker.postMessage(message, transfer);
      } catch {
        end();
      }
    };
    worker.onmessage = (event) => {
      const next = frames[sent];
      if (event.data.kind === "error" || next === undefined) {
        end();
        return;
      }
      const frame = warmUpFrame(sent + 1, next.shift);
      sent += 1;
      post({ kind: "frame", mode: next.mode, frame }, [frame.rgba]);
    };
    worker.onerror = end;
    worker.onmessageerror = end;
    if (stop?.aborted) {
      end();
      return;
    }
    stop?.addEventListener("abort", end);
    post({ kind: "catalog", catalog: warmUpCatalog() });
  });
}
