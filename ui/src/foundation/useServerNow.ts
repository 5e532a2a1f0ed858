import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { serverClock, type ServerClock } from "./serverClock";

type Listener = (now: number) => void;

/** How early a tick's timer may fire and still wait for its second. */
const EARLY_MS = 50;

/**
 * One second tick per server clock, shared by every view of it. Two views of
 * the same deadline (the menu's test-drive strip and the dialog over it)
 * read the very same instant at every tick, so their countdowns can never
 * stand a second apart, as they would with a timer each that fired on either
 * side of a whole second.
 */
class SecondTick {
  private readonly listeners = new Set<Listener>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private unsubscribe: (() => void) | undefined;

  constructor(private readonly clock: ServerClock) {}

  /** Adds `listener`, hands every view the present instant, and returns the way out. */
  join(listener: Listener): () => void {
    this.listeners.add(listener);
    if (this.listeners.size === 1) {
      this.unsubscribe = this.clock.subscribe(this.update);
      this.arm();
    }
    this.update();
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size > 0) return;
      clearTimeout(this.timer);
      this.timer = undefined;
      this.unsubscribe?.();
      this.unsubscribe = undefined;
    };
  }

  private readonly update = () => {
    const now = this.clock.now();
    for (const listener of this.listeners) listener(now);
  };

  /**
   * Waits for the next whole second of server time. Each wait is measured
   * again from the clock, so a late timer never lets the tick drift away
   * from the turn of the second.
   *
   * The views' renders are committed within the timer's own task, beside
   * what the other listeners write to the page directly (the idle steps of
   * idleBurst.ts): left to the renderer's own schedule they came a task
   * later, after the engine had already drawn the direct changes, and every
   * such second cost the window two redraws instead of one.
   */
  private arm(): void {
    this.timer = setTimeout(
      () => {
        // A timer that fires a moment before the turn of the second only
        // waits out the rest: ticking then would draw the same second
        // again, and once more a millisecond later.
        if (1000 - (this.clock.now() % 1000) > EARLY_MS) flushSync(this.update);
        this.arm();
      },
      1000 - (this.clock.now() % 1000),
    );
  }
}

const ticks = new WeakMap<ServerClock, SecondTick>();

function tickOf(clock: ServerClock): SecondTick {
  let tick = ticks.get(clock);
  if (tick === undefined) {
    tick = new SecondTick(clock);
    ticks.set(clock, tick);
  }
  return tick;
}

/**
 * Calls `listener` with the server time at once, at every whole server
 * second and whenever the clock takes a new sample, sharing the one tick of
 * `clock` with every other view; returns the way out.
 */
export function onServerSecond(listener: Listener, clock: ServerClock = serverClock): () => void {
  return tickOf(clock).join(listener);
}

/**
 * The server time in milliseconds, refreshed once a second in step with the
 * server's whole seconds, and at once whenever the clock takes a new sample.
 * While `enabled` is false the value keeps its last setting.
 */
export function useServerNow(enabled: boolean, clock: ServerClock = serverClock): number {
  const [now, setNow] = useState(clock.now);

  useEffect(() => {
    if (!enabled) return undefined;
    return tickOf(clock).join(setNow);
  }, [enabled, clock]);

  return now;
}
