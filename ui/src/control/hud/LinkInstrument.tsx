import {
  dbmText,
  fpsReading,
  linkBarCount,
  linkBarGeometry,
  linkBars,
  linkTone,
} from "./instruments";
import type { TelemetryReadings } from "./types";

export interface LinkInstrumentProps {
  readings: Pick<TelemetryReadings, "networkConnected" | "networkRssiDbm">;
  hudFps: number | null;
}

const barWidth = 10;
const barBoxHeight = 46;

/** The robot's signal strength and the video's frame rate. */
export function LinkInstrument({ readings, hudFps }: LinkInstrumentProps) {
  const bars = linkBars(readings);
  const tone = linkTone(bars);
  const fps = fpsReading(hudFps);
  return (
    <div
      className={`rc-hud-module rc-hud-link is-${tone}${tone === "crit" ? " is-alert" : ""}`}
      data-bars={bars}
    >
      <span className="rc-hud-label">LINK</span>
      <svg className="rc-hud-link-bars" viewBox={`0 0 ${linkBarCount * 15 - 5} ${barBoxHeight}`}>
        {Array.from({ length: linkBarCount }, (_, index) => {
          const { x, height } = linkBarGeometry(index);
          return (
            <rect
              key={index}
              x={x}
              y={barBoxHeight - height}
              width={barWidth}
              height={height}
              className={index < bars ? "rc-hud-bar is-lit" : "rc-hud-bar"}
            />
          );
        })}
      </svg>
      <p className={`rc-hud-reading rc-hud-fps is-${fps.tone}`}>
        <span className="rc-hud-value">{fps.text}</span>
        <span className="rc-hud-unit">FPS</span>
      </p>
      <p className="rc-hud-reading rc-hud-dbm">
        <span className="rc-hud-value">{dbmText(readings)}</span>
        <span className="rc-hud-unit">dBm</span>
      </p>
    </div>
  );
}
