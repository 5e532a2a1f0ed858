import type { CSSProperties } from "react";
import {
  batteryCellCount,
  batteryLit,
  batteryTone,
  currentFill,
  currentReading,
  currentTicks,
  currentZones,
  powerAlerts,
  voltageText,
} from "./instruments";
import type { TelemetryReadings } from "./types";

export interface PowerInstrumentProps {
  readings: Pick<TelemetryReadings, "currentA" | "voltageV" | "batterySegments" | "charging">;
}

// While charging, the unlit cells pulse one after another.
const cellPulseOffsetS = 0.12;

/** The robot's motor current, battery voltage and battery cells. */
export function PowerInstrument({ readings }: PowerInstrumentProps) {
  const current = currentReading(readings.currentA);
  const fill = currentFill(readings.currentA);
  const lit = batteryLit(readings.batterySegments);
  const battery = batteryTone(readings.batterySegments, readings.charging);
  const charging = readings.charging === true;
  const alert = powerAlerts(readings);
  return (
    <div className={`rc-hud-module rc-hud-power is-${current.tone}${alert ? " is-alert" : ""}`}>
      <span className="rc-hud-label">POWER</span>
      <div className={`rc-hud-current is-${current.tone}`}>
        <div className="rc-hud-current-track">
          {fill !== null && (
            <div className="rc-hud-current-fill" style={{ width: `${fill * 100}%` }} />
          )}
          {currentTicks.map((tick) => (
            <span key={tick} className="rc-hud-current-tick" style={{ left: `${tick * 100}%` }} />
          ))}
          <span
            className="rc-hud-current-zone is-warn"
            style={{ left: `${currentZones.warn * 100}%` }}
          />
          <span
            className="rc-hud-current-zone is-crit"
            style={{ left: `${currentZones.crit * 100}%` }}
          />
        </div>
        <p className="rc-hud-reading">
          <span className="rc-hud-value">{current.text}</span>
          <span className="rc-hud-unit">A</span>
        </p>
      </div>
      <p className="rc-hud-reading rc-hud-voltage">
        <span className="rc-hud-value">{voltageText(readings.voltageV)}</span>
        <span className="rc-hud-unit">V</span>
      </p>
      <div
        className={`rc-hud-battery is-${battery}${charging ? " is-charging" : ""}`}
        data-lit={lit}
      >
        {Array.from({ length: batteryCellCount }, (_, index) => {
          const style: CSSProperties | undefined =
            charging && index >= lit
              ? { animationDelay: `${index * cellPulseOffsetS}s` }
              : undefined;
          return (
            <span
              key={index}
              className={index < lit ? "rc-hud-cell is-lit" : "rc-hud-cell"}
              style={style}
            />
          );
        })}
      </div>
    </div>
  );
}
