import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import { soundService } from "../foundation/sound";
import { ScheduleClockSwitch } from "./ScheduleClockSwitch";
import type { ScheduleClock } from "./testDriveText";

let clicks: number;
beforeEach(() => {
  observeAudio();
  clicks = 0;
  vi.spyOn(soundService, "playClick").mockImplementation(() => (clicks += 1));
});

function renderSwitch(value: ScheduleClock) {
  const onChange = vi.fn();
  render(<ScheduleClockSwitch value={value} onChange={onChange} />);
  return onChange;
}

const group = () => screen.getByRole("radiogroup", { name: "Schedule clock" });
const position = (name: string) => screen.getByRole("radio", { name });

describe("ScheduleClockSwitch", () => {
  it.each([
    ["tormvale", "TORMVALE", "YOUR TIME", "schedule-clock-switch"],
    ["local", "YOUR TIME", "TORMVALE", "schedule-clock-switch is-local"],
  ] as const)(
    "at %s checks %s and lets only it take the focus",
    (value, checked, other, className) => {
      renderSwitch(value);
      expect(position(checked).getAttribute("aria-checked")).toBe("true");
      expect(position(checked).tabIndex).toBe(0);
      expect(position(other).getAttribute("aria-checked")).toBe("false");
      expect(position(other).tabIndex).toBe(-1);
      expect(group().className).toBe(className);
    },
  );

  it.each([
    [
      "a click on the other position",
      "tormvale",
      () => fireEvent.click(position("YOUR TIME")),
      "local",
    ],
    ["Arrow Right", "tormvale", () => fireEvent.keyDown(group(), { key: "ArrowRight" }), "local"],
    ["Arrow Left", "local", () => fireEvent.keyDown(group(), { key: "ArrowLeft" }), "tormvale"],
  ] as const)("changes with %s and plays the click", (_, value, act, next) => {
    const onChange = renderSwitch(value);
    act();
    expect(onChange).toHaveBeenCalledWith(next);
    expect(clicks).toBe(1);
  });

  it("moves the focus to the position an arrow key chose", () => {
    renderSwitch("tormvale");
    position("TORMVALE").focus();
    fireEvent.keyDown(group(), { key: "ArrowRight" });
    expect(document.activeElement).toBe(position("YOUR TIME"));
  });

  it.each([
    ["a click on the checked position", () => fireEvent.click(position("TORMVALE"))],
    ["Arrow Left at its left end", () => fireEvent.keyDown(group(), { key: "ArrowLeft" })],
    ["another key", () => fireEvent.keyDown(group(), { key: "ArrowUp" })],
  ])("stays silent for %s, which changes nothing", (_, act) => {
    const onChange = renderSwitch("tormvale");
    act();
    expect(onChange).not.toHaveBeenCalled();
    expect(clicks).toBe(0);
  });
});
