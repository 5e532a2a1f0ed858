// The worker's tracker: it follows badges across identify frames, gives
// each a track id that stays while it is followed, and reports a badge only
// once it matched in enough consecutive frames.

import { boxOverlap } from "./geometry";
import type { DetectedMatch, FrameMeta, Observation } from "./types";

interface Track {
  observation: Observation;
  /** Consecutive frames in which it matched. */
  streak: number;
  lastFrame: number;
}

/** A match belongs to a track of its badge when their boxes overlap by more than this. */
export const trackOverlap = 0.3;
/** Observations reported per answer at most. */
export const maxObservations = 4;

/** A match with the frame's fields and a track id. */
export function observe(match: DetectedMatch, meta: FrameMeta, trackId: number): Observation {
  return {
    corners: match.corners,
    marquelleId: match.marquelleId,
    artworkVersion: match.artworkVersion,
    matchScore: match.matchScore,
    streamEpoch: meta.streamEpoch,
    frameId: meta.frameId,
    mediaTimeMs: meta.mediaTimeMs,
    capturedAt: meta.capturedAt,
    frameWidth: meta.frameWidth,
    frameHeight: meta.frameHeight,
    trackId,
  };
}

/**
 * Among `candidates` not yet taken, the index of the one of the same badge
 * whose box overlaps `match` most (above 0.3; the first on a tie), or -1.
 */
export function bestPartner(
  match: DetectedMatch,
  candidates: readonly Observation[],
  taken: ReadonlySet<number>,
): number {
  let best = -1;
  let bestOverlap = trackOverlap;
  candidates.forEach((candidate, i) => {
    if (taken.has(i)) return;
    if (candidate.marquelleId !== match.marquelleId) return;
    if (candidate.artworkVersion !== match.artworkVersion) return;
    const overlap = boxOverlap(candidate.corners, match.corners);
    if (overlap > bestOverlap) {
      best = i;
      bestOverlap = overlap;
    }
  });
  return best;
}

export class ObservationTracker {
  private tracks: Track[] = [];
  private nextId = 1;
  private epoch = "";

  constructor(
    private readonly confirmations: number,
    private readonly maxAge: number,
  ) {}

  /** Forgets every track and the epoch; track ids go on counting. */
  reset(): void {
    this.tracks = [];
    this.epoch = "";
  }

  /** The confirmed observations of an identify frame's matches. */
  update(matches: readonly DetectedMatch[], meta: FrameMeta): Observation[] {
    if (meta.streamEpoch !== this.epoch) {
      this.reset();
      this.epoch = meta.streamEpoch;
    }
    this.tracks = this.tracks.filter(
      (track) => track.observation.capturedAt >= meta.capturedAt - this.maxAge,
    );
    const matched = new Set<number>();
    for (const match of matches) {
      const i = bestPartner(
        match,
        this.tracks.map((track) => track.observation),
        matched,
      );
      if (i >= 0) {
        const track = this.tracks[i]!;
        track.streak = track.lastFrame === meta.frameId - 1 ? track.streak + 1 : 1;
        track.lastFrame = meta.frameId;
        track.observation = observe(match, meta, track.observation.trackId);
        matched.add(i);
      } else {
        this.tracks.push({
          observation: observe(match, meta, this.nextId),
          streak: 1,
          lastFrame: meta.frameId,
        });
        this.nextId += 1;
        matched.add(this.tracks.length - 1);
      }
    }
    const confirmed: Observation[] = [];
    this.tracks.forEach((track, i) => {
      if (!matched.has(i)) {
        track.streak = 0;
        return;
      }
      if (track.streak >= this.confirmations && confirmed.length < maxObservations) {
        confirmed.push(track.observation);
      }
    });
    return confirmed;
  }
}
