import { useRef, type KeyboardEvent } from "react";
import { soundService } from "../foundation/sound";
import type { ScheduleClock } from "./testDriveText";

export interface ScheduleClockSwitchProps {
  value: ScheduleClock;
  onChange: (clock: ScheduleClock) => void;
}

const positions: readonly { value: ScheduleClock; label: string }[] = [
  { value: "tormvale", label: "TORMVALE" },
  { value: "local", label: "YOUR TIME" },
];

/** The two-position switch between maker time and the computer's time for the slot times. */
export function ScheduleClockSwitch({ value, onChange }: ScheduleClockSwitchProps) {
  const keys = useRef(new Map<ScheduleClock, HTMLButtonElement>());

  const choose = (clock: ScheduleClock) => {
    if (clock === value) return;
    soundService.playClick();
    onChange(clock);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const clock =
      event.key === "ArrowLeft" ? "tormvale" : event.key === "ArrowRight" ? "local" : null;
    if (clock === null) return;
    event.preventDefault();
    keys.current.get(clock)?.focus();
    choose(clock);
  };

  return (
    <div
      role="radiogroup"
      aria-label="Schedule clock"
      className={value === "local" ? "schedule-clock-switch is-local" : "schedule-clock-switch"}
      onKeyDown={onKeyDown}
    >
      <span className="schedule-clock-thumb" aria-hidden="true" />
      {positions.map((position) => (
        <button
          key={position.value}
          ref={(element) => {
            if (element === null) keys.current.delete(position.value);
            else keys.current.set(position.value, element);
          }}
          type="button"
          role="radio"
          aria-checked={position.value === value}
          tabIndex={position.value === value ? 0 : -1}
          className="schedule-clock-position"
          onClick={() => choose(position.value)}
        >
          {position.label}
        </button>
      ))}
    </div>
  );
}
