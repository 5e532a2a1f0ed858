import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRef } from "react";
import { render } from "@testing-library/react";
import { burstClass, burstDue, useSecondStep } from "./idleBurst";
import { ServerClock } from "./serverClock";

const opened = 5_000_000;
const glitch = { periodMs: 9000, delayMs: 4000 };

describe("burstDue", () => {
  it.each([
    ["just opened", 0, false],
    ["just before the first", 3_999, false],
    ["at the first", 4_000, true],
    ["late in the first one's second", 4_999, true],
    ["after the first one's second", 5_000, false],
    ["just before the next", 12_999, false],
    ["at the next", 13_000, true],
    ["at a much later one", 4_000 + 9_000 * 40 + 200, true],
  ])("%s", (_, after, due) => {
    expect(burstDue(opened + after, opened, glitch)).toBe(due);
  });

  it("is never due for a time that is no number", () => {
    expect(burstDue(Number.NaN, opened, glitch)).toBe(false);
  });
});

describe("useSecondStep with burstClass", () => {
  const step = burstClass("is-glitching", glitch);
  let clock: ServerClock;

  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    clock = new ServerClock(() => Date.now());
    // Opened on a whole server second, so the tick lands on each second after it.
    clock.accept({ server: opened, mono: 0, uncertainty: 1 });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function Marked({ enabled }: { enabled: boolean }) {
    const ref = createRef<HTMLDivElement>();
    useSecondStep(ref, step, enabled, clock);
    return <div ref={ref} data-testid="marked" className="plate" />;
  }

  const marked = (view: ReturnType<typeof render>) =>
    view.getByTestId("marked").classList.contains("is-glitching");

  it("marks the element only in the seconds a disturbance is due", () => {
    const view = render(<Marked enabled />);
    const seen: boolean[] = [];
    for (let second = 0; second <= 14; second += 1) {
      seen.push(marked(view));
      vi.advanceTimersByTime(1000);
    }
    const due = seen.flatMap((on, second) => (on ? [second] : []));
    expect(due).toEqual([4, 13]);
    expect(view.getByTestId("marked").classList.contains("plate")).toBe(true);
  });

  it("marks nothing while disabled, and nothing more once the view is gone", () => {
    const view = render(<Marked enabled={false} />);
    vi.advanceTimersByTime(4_500);
    expect(marked(view)).toBe(false);
    const element = view.getByTestId("marked");
    view.unmount();
    vi.advanceTimersByTime(20_000);
    expect(element.classList.contains("is-glitching")).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
