import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { preferReducedMotion } from "../../../test/reducedMotion";
import { serverClock } from "../../foundation/serverClock";
import { SignalRoll } from "./IdleBands";

const band = (container: HTMLElement) =>
  container.querySelector<HTMLElement>(".menu-signal-roll")?.style.transform;

const place = (step: number) => `translateY(${-20 + (122 * step) / 8}vh)`;

describe("SignalRoll", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  it("steps down once a second of its own cycle from the menu's opening, apart from the clock's tick", () => {
    preferReducedMotion(false);
    // The clock's whole seconds fall 300 ms after the opening: the band keeps its own.
    let now = 5_000_700;
    vi.spyOn(serverClock, "now").mockImplementation(() => now);
    const { container } = render(<SignalRoll />);
    // Milliseconds after the previous check, and the band's place then.
    const checks: [number, number][] = [
      [0, 0],
      [599, 0],
      [1, 0],
      // The clock's next whole second changes nothing.
      [300, 0],
      [699, 0],
      [1, 1],
      // Round the whole cycle and back to the top.
      [7_000, 0],
    ];
    const seen = checks.map(([ms]) => {
      act(() => {
        now += ms;
        vi.advanceTimersByTime(ms);
      });
      return band(container);
    });
    expect(seen).toEqual(checks.map(([, step]) => place(step)));
  });

  it("shows each step when a timer fires late, and stays on time after it", () => {
    preferReducedMotion(false);
    const { container } = render(<SignalRoll />);
    // The engine is busy: nothing fires until 3.9 s after the opening.
    act(() => {
      vi.advanceTimersByTime(3_900);
    });
    expect(band(container)).toBe(place(3));
    act(() => {
      vi.advanceTimersByTime(699);
    });
    expect(band(container)).toBe(place(3));
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(band(container)).toBe(place(4));
  });

  it("stands still above the screen with reduced motion", () => {
    preferReducedMotion(true);
    const { container } = render(<SignalRoll />);
    act(() => {
      vi.advanceTimersByTime(5_000);
    });
    expect(band(container)).toBe(place(0));
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops its timer when the menu goes", () => {
    preferReducedMotion(false);
    const { unmount } = render(<SignalRoll />);
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
