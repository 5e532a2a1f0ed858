import { patchChanges } from "../../foundation/statePatch";
import type { TelemetrySnapshot } from "../../link";
import type { TelemetryReadings, TelemetryScheduler } from "./types";

/** A current or charging reading not repeated within this time disappears. */
export const readingLifetimeMs = 3_000;

/** Duration of the temperature needle's move to a new reading. */
export const temperatureEaseMs = 1_250;

export const emptyReadings: Readonly<TelemetryReadings> = Object.freeze({
  temperature: null,
  displayTemperature: 0,
  currentA: null,
  voltageV: null,
  charging: null,
  batterySegments: null,
  networkConnected: null,
  networkRssiDbm: null,
  beaconAdvertising: null,
});

/** The ease-out curve of the temperature move: fast at first, settling gently. */
export function easeOutCubic(progress: number): number {
  const p = Math.min(1, Math.max(0, progress));
  return 1 - (1 - p) ** 3;
}

/** One animation frame at sixty a second. */
const frameMs = 1000 / 60;

/**
 * When a move from `from` to `target` begun at `start` first shows other
 * tenths than those of `shown`: the time at which the eased value crosses
 * the next rounding boundary towards the target, or the end of the move
 * when none lies before the target.
 */
export function tenthsChangeAt(from: number, target: number, shown: number, start: number): number {
  const end = start + temperatureEaseMs;
  const span = target - from;
  if (span === 0) return end;
  const boundary = (Math.round(shown * 10) + Math.sign(span) * 0.5) / 10;
  const share = (boundary - from) / span;
  if (!(share > 0 && share < 1)) return end;
  // The inverse of the ease-out curve: eased = 1 - (1 - p)^3.
  return start + (1 - Math.cbrt(1 - share)) * temperatureEaseMs;
}

const reducedMotionQuery = "(prefers-reduced-motion: reduce)";

/** The page's timers, animation frames and motion preference, read when used. */
export function pageScheduler(): TelemetryScheduler {
  return {
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    requestFrame: (callback) => requestAnimationFrame(() => callback()),
    cancelFrame: (handle) => cancelAnimationFrame(handle as number),
    now: () => performance.now(),
    prefersReducedMotion: () =>
      typeof matchMedia === "function" && matchMedia(reducedMotionQuery).matches,
  };
}

type ExpiringField = "currentA" | "charging";

/**
 * The robot's telemetry as the head-up instruments show it: each snapshot
 * replaces the readings it carries, current and charging readings expire
 * when the robot stops repeating them, and the shown temperature moves
 * smoothly to each new reading. Listeners hear of every change.
 */
export class TelemetryState {
  private state: TelemetryReadings = { ...emptyReadings };
  private readonly listeners = new Set<() => void>();
  private readonly expiries = new Map<ExpiringField, unknown>();
  private frame: unknown = null;
  /** The wait for the frame in which the shown tenths next change. */
  private frameWait: unknown = null;

  constructor(private readonly scheduler: TelemetryScheduler = pageScheduler()) {}

  get readings(): TelemetryReadings {
    return this.state;
  }

  /** Calls `listener` after every change; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  applyTelemetry(snapshot: TelemetrySnapshot): void {
    const next: Partial<TelemetryReadings> = {};
    if (snapshot.temperature !== undefined) next.temperature = snapshot.temperature;
    if (snapshot.voltageV !== undefined) next.voltageV = snapshot.voltageV;
    if (snapshot.batterySegments !== undefined) next.batterySegments = snapshot.batterySegments;
    if (snapshot.beaconAdvertising !== undefined) {
      next.beaconAdvertising = snapshot.beaconAdvertising;
    }
    if (snapshot.currentA !== undefined) {
      next.currentA = snapshot.currentA;
      this.renewExpiry("currentA", snapshot.currentA);
    }
    if (snapshot.charging !== undefined) {
      next.charging = snapshot.charging;
      this.renewExpiry("charging", snapshot.charging);
    }
    if (snapshot.networkConnected !== undefined) next.networkConnected = snapshot.networkConnected;
    if (snapshot.networkConnected === false) next.networkRssiDbm = null;
    else if (snapshot.networkRssiDbm !== undefined) next.networkRssiDbm = snapshot.networkRssiDbm;

    const temperatureChanged =
      next.temperature !== undefined && next.temperature !== this.state.temperature;
    this.set(next);
    if (temperatureChanged) this.animateTemperature();
  }

  clearTelemetry(): void {
    this.cancelTimers();
    this.set({ ...emptyReadings });
  }

  /** Stops every timer and the animation, keeping the readings; for a screen that closes. */
  dispose(): void {
    this.cancelTimers();
  }

  private set(patch: Partial<TelemetryReadings>): void {
    // A robot repeats its readings many times a second and most of them
    // are unchanged: listeners (the whole control screen) hear only of a
    // reading that differs from the one shown.
    if (!patchChanges(this.state, patch)) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private renewExpiry(field: ExpiringField, value: unknown): void {
    const pending = this.expiries.get(field);
    if (pending !== undefined) this.scheduler.clearTimeout(pending);
    this.expiries.delete(field);
    if (value === null) return;
    this.expiries.set(
      field,
      this.scheduler.setTimeout(() => {
        this.expiries.delete(field);
        this.set({ [field]: null });
      }, readingLifetimeMs),
    );
  }

  private cancelTimers(): void {
    for (const handle of this.expiries.values()) this.scheduler.clearTimeout(handle);
    this.expiries.clear();
    this.cancelAnimation();
  }

  private cancelAnimation(): void {
    if (this.frame !== null) this.scheduler.cancelFrame(this.frame);
    this.frame = null;
    if (this.frameWait !== null) this.scheduler.clearTimeout(this.frameWait);
    this.frameWait = null;
  }

  private animateTemperature(): void {
    this.cancelAnimation();
    const target = this.state.temperature;
    if (target === null) {
      this.set({ displayTemperature: 0 });
      return;
    }
    if (this.scheduler.prefersReducedMotion()) {
      this.set({ displayTemperature: target });
      return;
    }
    const from = this.state.displayTemperature;
    const start = this.scheduler.now();
    const step = () => {
      const progress = (this.scheduler.now() - start) / temperatureEaseMs;
      const shown = progress >= 1 ? target : from + (target - from) * easeOutCubic(progress);
      // The gauge shows tenths of a degree; a frame that would not change
      // them is not drawn, so a small change of temperature costs a few
      // renders instead of one at every frame of the move.
      if (
        progress >= 1 ||
        Math.round(shown * 10) !== Math.round(this.state.displayTemperature * 10)
      ) {
        this.set({ displayTemperature: shown });
      }
      this.frame = null;
      if (progress >= 1) return;
      // Asking for every frame of the move keeps the page redrawing sixty
      // times a second although the gauge changes a few times; the move
      // sleeps until the frame in which the shown tenths next change.
      const wait =
        tenthsChangeAt(from, target, this.state.displayTemperature, start) - this.scheduler.now();
      if (wait <= frameMs * 2) {
        this.frame = this.scheduler.requestFrame(step);
        return;
      }
      this.frameWait = this.scheduler.setTimeout(() => {
        this.frameWait = null;
        this.frame = this.scheduler.requestFrame(step);
      }, wait - frameMs);
    };
    this.frame = this.scheduler.requestFrame(step);
  }
}
