import { clockPoint, clockTicks } from "./conditions";

export interface AnalogClockProps {
  hourAngle: number;
  minuteAngle: number;
  /** The second hand turns to this at each tick of the clock. */
  secondAngle: number;
}

/**
 * The face's tick marks, made once: the clock re-renders at every tick, and
 * the same elements are passed over without being compared again.
 */
const tickMarks = clockTicks().map((tick) => {
  const from = clockPoint(tick.angle, tick.inner);
  const to = clockPoint(tick.angle, tick.outer);
  const kind = tick.inner === 38 ? "is-quarter" : tick.inner === 40.5 ? "is-five" : "";
  return (
    <line
      key={tick.angle}
      className={`halvane-analog-tick ${kind}`}
      x1={from.x.toFixed(2)}
      y1={from.y.toFixed(2)}
      x2={to.x.toFixed(2)}
      y2={to.y.toFixed(2)}
    />
  );
});

const turn = (angle: number) => `rotate(${angle} 50 50)`;

/** The analog face of the maker clock, in a 100 x 100 view box. */
export function AnalogClock({ hourAngle, minuteAngle, secondAngle }: AnalogClockProps) {
  return (
    <svg className="halvane-analog" viewBox="0 0 100 100" aria-hidden="true" focusable="false">
      <circle className="halvane-analog-face" cx="50" cy="50" r="47" />
      {tickMarks}
      <line
        className="halvane-analog-hour"
        x1="50"
        y1="55"
        x2="50"
        y2="28"
        transform={turn(hourAngle)}
      />
      <line
        className="halvane-analog-minute"
        x1="50"
        y1="57"
        x2="50"
        y2="15"
        transform={turn(minuteAngle)}
      />
      <g className="halvane-analog-second" transform={turn(secondAngle)}>
        <line x1="50" y1="60" x2="50" y2="10" />
        <circle cx="50" cy="10" r="1.6" />
      </g>
      <circle className="halvane-analog-cap" cx="50" cy="50" r="3" />
    </svg>
  );
}
