import { act, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ServerClock } from "./serverClock";
import { onServerSecond, useServerNow } from "./useServerNow";
import { useTormvaleClockNow } from "./useTormvaleClockNow";

const noonServer = Date.UTC(2026, 0, 1, 12);

describe("useServerNow", () => {
  let clock: ServerClock;

  beforeEach(() => {
    // The monotonic clock follows the faked timers, so advancing them moves it.
    vi.useFakeTimers({ now: 0 });
    clock = new ServerClock(() => Date.now());
    clock.accept({ server: noonServer + 250, mono: 0, uncertainty: 1 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("first ticks at the next whole server second, then every second", () => {
    const { result } = renderHook(() => useServerNow(true, clock));
    expect(result.current).toBe(noonServer + 250);
    act(() => {
      vi.advanceTimersByTime(749);
    });
    expect(result.current).toBe(noonServer + 250);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current).toBe(noonServer + 1_000);
    act(() => {
      vi.advanceTimersByTime(999);
    });
    expect(result.current).toBe(noonServer + 1_000);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current).toBe(noonServer + 2_000);
    act(() => {
      vi.advanceTimersByTime(3_000);
    });
    expect(result.current).toBe(noonServer + 5_000);
  });

  it("waits out a timer that fires just before the second instead of ticking twice", () => {
    // The server clock runs a few milliseconds behind the timers, as after
    // a new sample, so the timer aimed at the second fires short of it.
    let lag = 0;
    const lagging = new ServerClock(() => Date.now() - lag);
    lagging.accept({ server: noonServer + 250, mono: 0, uncertainty: 1 });
    const seen: number[] = [];
    const leave = onServerSecond((now) => seen.push(now), lagging);
    lag = 3;
    vi.advanceTimersByTime(750);
    expect(seen).toEqual([noonServer + 250]);
    vi.advanceTimersByTime(3);
    expect(seen).toEqual([noonServer + 250, noonServer + 1_000]);
    vi.advanceTimersByTime(1_000);
    expect(seen).toEqual([noonServer + 250, noonServer + 1_000, noonServer + 2_000]);
    leave();
  });

  it("follows a newly accepted sample at once", () => {
    const { result } = renderHook(() => useServerNow(true, clock));
    act(() => {
      clock.accept({ server: noonServer + 60_000, mono: Date.now(), uncertainty: 2 });
    });
    expect(result.current).toBe(noonServer + 60_000);
  });

  it("gives views mounted at different moments the same instant at every tick", () => {
    // A strip counting down on the menu and the dialog opened over it later:
    // the two countdowns must never stand a second apart.
    const start = noonServer + 90_000;
    const countdown = (now: number) => Math.floor((start - now) / 1000);
    const strip = renderHook(() => useServerNow(true, clock));
    act(() => {
      vi.advanceTimersByTime(1_300);
    });
    const dialog = renderHook(() => useServerNow(true, clock));
    expect(dialog.result.current).toBe(strip.result.current);
    for (const step of [1, 299, 400, 300, 999, 1, 4_000, 1]) {
      act(() => {
        vi.advanceTimersByTime(step);
      });
      expect(dialog.result.current).toBe(strip.result.current);
      expect(countdown(dialog.result.current)).toBe(countdown(strip.result.current));
    }
    // One view leaving keeps the other ticking on whole seconds.
    dialog.unmount();
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(strip.result.current % 1000).toBe(0);
    strip.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stays on the turn of the second when a timer fires late", () => {
    const { result } = renderHook(() => useServerNow(true, clock));
    act(() => {
      vi.advanceTimersByTime(750);
    });
    expect(result.current).toBe(noonServer + 1_000);
    // The page was busy: the next tick comes 300 ms after the turn of a
    // second; the one after that is on the turn again.
    act(() => {
      vi.setSystemTime(Date.now() + 300);
      vi.advanceTimersToNextTimer();
    });
    expect(result.current).toBe(noonServer + 2_300);
    act(() => {
      vi.advanceTimersToNextTimer();
    });
    expect(result.current).toBe(noonServer + 3_000);
  });

  it("commits the views' tick in the timer's own task, beside direct writes", () => {
    // In the page no test wraps the timer: whatever the tick renders must be
    // on the page when the timer's task ends, with what other listeners
    // wrote directly, so that the engine draws the second once.
    const previous = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean })
      .IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    try {
      function Seconds() {
        return (
          <span data-testid="seconds">{Math.floor(useServerNow(true, clock) / 1000) % 60}</span>
        );
      }
      const view = render(<Seconds />);
      const shown = view.getByTestId("seconds");
      const direct = document.createElement("i");
      const leave = onServerSecond((now) => {
        direct.textContent = String(Math.floor(now / 1000) % 60);
      }, clock);
      expect(shown.textContent).toBe("0");
      vi.advanceTimersByTime(750);
      expect(direct.textContent).toBe("1");
      expect(shown.textContent).toBe("1");
      vi.advanceTimersByTime(1_000);
      expect(shown.textContent).toBe("2");
      leave();
      view.unmount();
    } finally {
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = previous;
    }
  });

  it("keeps its last value while disabled and releases the clock", () => {
    const { result, rerender, unmount } = renderHook(
      ({ enabled }) => useServerNow(enabled, clock),
      { initialProps: { enabled: true } },
    );
    act(() => {
      vi.advanceTimersByTime(750);
    });
    rerender({ enabled: false });
    act(() => {
      vi.advanceTimersByTime(5_000);
    });
    act(() => {
      clock.accept({ server: noonServer, mono: Date.now(), uncertainty: 2 });
    });
    expect(result.current).toBe(noonServer + 1_000);
    expect(vi.getTimerCount()).toBe(0);
    rerender({ enabled: true });
    expect(result.current).toBe(noonServer);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("useTormvaleClockNow", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("shows the page clock's server time in maker time", () => {
    // Before any sample the page clock reads the wall clock.
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 1, 16, 59, 58, 500) });
    const { result } = renderHook(() => useTormvaleClockNow());
    expect(result.current).toEqual({ hours: "23", minutes: "59", seconds: "58" });
    act(() => {
      vi.advanceTimersByTime(1_500);
    });
    expect(result.current).toEqual({ hours: "00", minutes: "00", seconds: "00" });
  });
});
