import { parseIsoInstant } from "./isoTime";
import type { ClockSample } from "./types";

/**
 * Web-service answers re-anchor the clock at most this often. The health ping
 * runs every 30 s, so one anchor per ping period is enough, and an anchor
 * from the robot link's tighter exchange is not replaced by a looser HTTP one
 * within that period.
 */
export const httpReanchorAgeMs = 30_000;

type Listener = () => void;

/**
 * The service's time as the page sees it: one accepted exchange ties a server
 * instant to the page's monotonic clock, and the current server time follows
 * from that without consulting the computer's wall clock again, so changes to
 * the wall clock after anchoring do not move it.
 */
export class ServerClock {
  private anchorSample: ClockSample | null = null;
  private readonly listeners = new Set<Listener>();

  /** `monotonic` gives milliseconds that never run backwards. */
  constructor(private readonly monotonic: () => number = () => performance.now()) {}

  /** The accepted sample, or null before the first one. */
  get anchor(): ClockSample | null {
    return this.anchorSample;
  }

  get ready(): boolean {
    return this.anchorSample !== null;
  }

  /** Infinite without an anchor, so deadline checks that widen by it fail closed. */
  get uncertaintyMs(): number {
    return this.anchorSample?.uncertainty ?? Number.POSITIVE_INFINITY;
  }

  get ageMs(): number {
    const anchor = this.anchorSample;
    return anchor === null ? Number.POSITIVE_INFINITY : this.monotonic() - anchor.mono;
  }

  /**
   * Server time in milliseconds since the epoch; the computer's wall clock
   * until the first sample. An arrow property, because it is handed around as
   * a plain function.
   */
  readonly now = (): number => {
    const anchor = this.anchorSample;
    if (anchor === null) return Date.now();
    return anchor.server + (this.monotonic() - anchor.mono);
  };

  /** Calls `listener` after every accepted sample until the returned function is called. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /**
   * Builds a sample from one exchange: the server's stamps of when it received
   * the request and sent the answer, and the monotonic times just before
   * sending (t0) and just after receiving (t1). The server's own processing
   * time is taken out of the round trip and the server time is placed in its
   * middle. Null when anything is unreadable or impossible.
   */
  sample(received: unknown, sent: unknown, t0: number, t1: number): ClockSample | null {
    const r = parseIsoInstant(received);
    const s = parseIsoInstant(sent);
    if (r === null || s === null) return null;
    const rtt = t1 - t0 - (s - r);
    if (![r, s, t0, t1, rtt].every(Number.isFinite)) return null;
    if (s < r || t1 < t0 || rtt < 0) return null;
    return { server: s + rtt / 2, mono: t1, uncertainty: rtt / 2 };
  }

  /**
   * Makes the sample the anchor, whatever the previous one was: the latest
   * exchange wins even when it is less precise. Listeners run synchronously,
   * in the order they subscribed.
   */
  accept(sample: ClockSample): void {
    this.anchorSample = sample;
    for (const listener of this.listeners) listener();
  }

  /**
   * Offers the stamp of one web-service answer, with the monotonic times
   * around its request. It counts as both the received and the sent stamp,
   * so the whole round trip is uncertainty. Ignored while the anchor is
   * younger than `httpReanchorAgeMs`.
   */
  observeHttp(stamp: unknown, t0: number, t1: number): void {
    if (typeof stamp !== "string") return;
    if (this.ready && this.ageMs < httpReanchorAgeMs) return;
    const sample = this.sample(stamp, stamp, t0, t1);
    if (sample !== null) this.accept(sample);
  }
}

/** The page-wide clock, created when the page loads. */
export const serverClock = new ServerClock();
