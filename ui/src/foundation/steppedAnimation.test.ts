import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stepAnimations } from "./steppedAnimation";
import { preferReducedMotion } from "../../test/reducedMotion";

/** A running animation that records what the timer does to it. */
function fakeAnimation(currentTime: number) {
  return {
    playState: "running" as AnimationPlayState,
    currentTime: currentTime as number | null,
    pause() {
      this.playState = "paused";
    },
    play() {
      this.playState = "running";
    },
  };
}

function elementWith(animations: ReturnType<typeof fakeAnimation>[]): Element {
  const element = document.createElement("span");
  element.getAnimations = () => animations as unknown as Animation[];
  return element;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  preferReducedMotion(false);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("stepAnimations", () => {
  it("pauses the loop and moves it on once at each of its steps, nothing in between", () => {
    const animation = fakeAnimation(200);
    const stop = stepAnimations(elementWith([animation]), 550);
    expect(animation.playState).toBe("paused");
    const shown: (number | null)[] = [animation.currentTime];
    for (let ms = 0; ms < 2100; ms += 50) {
      vi.advanceTimersByTime(50);
      if (shown.at(-1) !== animation.currentTime) shown.push(animation.currentTime);
    }
    // From 200 ms into its time: the steps at 550, 1100, 1650 and 2200 ms, each when due.
    expect(shown.map((t) => Math.round(t ?? -1))).toEqual([200, 550, 1100, 1650, 2200]);
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(animation.playState).toBe("running");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("moves every loop of the element by the same time, each from its own phase", () => {
    const first = fakeAnimation(0);
    const second = fakeAnimation(300);
    stepAnimations(elementWith([first, second]), 500);
    vi.advanceTimersByTime(500);
    expect([first.currentTime, second.currentTime]).toEqual([500, 800]);
  });

  it.each([
    ["the user prefers reduced motion", true, [fakeAnimation(0)]],
    ["nothing runs", false, []],
  ])("leaves the element alone when %s", (_, reduce, animations) => {
    preferReducedMotion(reduce);
    stepAnimations(elementWith(animations), 500);
    expect(animations.map((a) => a.playState)).toEqual(animations.map(() => "running"));
    expect(vi.getTimerCount()).toBe(0);
  });
});
