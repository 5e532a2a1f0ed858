import {
  ringDash,
  thermalFill,
  thermalReading,
  thermalRing,
  thermalTickAngles,
} from "./instruments";
import type { TelemetryReadings } from "./types";

export interface ThermalGaugeProps {
  readings: Pick<TelemetryReadings, "temperature" | "displayTemperature">;
}

const centre = 50;

function tickLine(angleDeg: number) {
  const radians = (angleDeg * Math.PI) / 180;
  const inner = thermalRing.radius - 9;
  const outer = thermalRing.radius - 5;
  const point = (r: number) => [centre + r * Math.cos(radians), centre + r * Math.sin(radians)];
  const [x1, y1] = point(inner);
  const [x2, y2] = point(outer);
  return { x1, y1, x2, y2 };
}

/** The robot's temperature on a ring from 0 to 60 °C. */
export function ThermalGauge({ readings }: ThermalGaugeProps) {
  const reading = thermalReading(readings);
  const fill = thermalFill(readings);
  // Both arcs are full circles drawn from the arc's start by their dash pattern.
  const rotate = `rotate(${thermalRing.startDeg} ${centre} ${centre})`;
  return (
    <div className={`rc-hud-module rc-hud-thermal is-${reading.tone}`}>
      <span className="rc-hud-label">THERMAL</span>
      <svg className="rc-hud-ring" viewBox="0 0 100 100">
        <circle
          className="rc-hud-ring-track"
          cx={centre}
          cy={centre}
          r={thermalRing.radius}
          strokeDasharray={ringDash(1)}
          transform={rotate}
        />
        {fill > 0 && (
          <circle
            className="rc-hud-ring-fill"
            cx={centre}
            cy={centre}
            r={thermalRing.radius}
            strokeDasharray={ringDash(fill)}
            transform={rotate}
          />
        )}
        {thermalTickAngles().map((angle) => (
          <line key={angle} className="rc-hud-ring-tick" {...tickLine(angle)} />
        ))}
      </svg>
      <p className="rc-hud-reading rc-hud-temperature">
        <span className="rc-hud-value">{reading.text}</span>
        <span className="rc-hud-unit">°C</span>
      </p>
    </div>
  );
}
