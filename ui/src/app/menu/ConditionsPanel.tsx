import { Droplets, Sun, Thermometer, Wind, type LucideIcon } from "lucide-react";
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { EdgeFrame, EdgeGlow, titledPanelPath, useElementSize } from "../../foundation/glass";
import { offsetWithin } from "../../foundation/glass/offsets";
import { tormvaleTimeLabel } from "../../foundation/tormvaleTime";
import { burstClass, useSecondStep, type SecondStep } from "../../foundation/idleBurst";
import { useServerNow } from "../../foundation/useServerNow";
import { AnalogClock } from "./AnalogClock";
import { PlateBand } from "./IdleBands";
import { panelDriftOffset, panelGlitch } from "./idleMotion";
import {
  activeSolarWindowMinutes,
  conditionReadings,
  conditionsClock,
  conditionsDate,
  solarWindowText,
  sunriseText,
  sunsetText,
  type ConditionReading,
} from "./conditions";
import { SunPath } from "./SunPath";
import { useCountUp } from "./useCountUp";
import { usePrefersReducedMotion } from "./usePrefersReducedMotion";

const readingIcons: Record<ConditionReading["key"], LucideIcon> = {
  temperature: Thermometer,
  humidity: Droplets,
  wind: Wind,
  uv: Sun,
};

const targets = conditionReadings.map((reading) => reading.value);

/** The plate's glitch: marked for the second one is due, its short animation runs once. */
const glitchStep = burstClass("is-glitching", panelGlitch);

/** The panel's drift, moved by the clock's tick, written only when it changes. */
const driftStep: SecondStep = (element, now, startedAt) => {
  const { x, y } = panelDriftOffset(now, startedAt);
  const transform = x === 0 && y === 0 ? "" : `translate(${x}px, ${y}px)`;
  if (element.style.transform !== transform) element.style.transform = transform;
};

function Readings({ reduced }: { reduced: boolean }) {
  // Its own component, so the count-up's frames redraw only the readings.
  const values = useCountUp(targets, reduced);
  return (
    <dl className="halvane-readings">
      {conditionReadings.map((reading, index) => {
        const Icon = readingIcons[reading.key];
        return (
          <div
            key={reading.key}
            className="halvane-reading"
            style={{ "--halvane-index": index } as CSSProperties}
          >
            <dt className="halvane-reading-label">
              <Icon size={13} strokeWidth={1.8} aria-hidden="true" />
              {reading.label}
            </dt>
            <dd className="halvane-reading-figure">
              <span className="halvane-reading-value">
                {(values[index] ?? reading.value).toFixed(reading.decimals)}
              </span>
              <span className="halvane-reading-unit">{reading.unit}</span>
            </dd>
          </div>
        );
      })}
    </dl>
  );
}

/**
 * The clock row: the maker time with its Latin date and the analog face.
 * Its own component, so the once-a-second tick redraws only the clock; the
 * second hand turns with that same tick, in the same redraw as the digits.
 */
function MakerClock() {
  const now = useServerNow(true);
  const clock = conditionsClock(now);
  return (
    <div className="halvane-clock">
      <div className="halvane-clock-text">
        <p className="halvane-clock-label">{tormvaleTimeLabel}</p>
        <time className="halvane-time" dateTime={new Date(now).toISOString()}>
          <span className="halvane-time-main">
            {clock.text.hours}:{clock.text.minutes}
          </span>
          <span className="halvane-time-seconds">:{clock.text.seconds}</span>
        </time>
        <p className="halvane-date">{conditionsDate(now)}</p>
      </div>
      <AnalogClock
        hourAngle={clock.hourAngle}
        minuteAngle={clock.minuteAngle}
        secondAngle={clock.secondAngle}
      />
    </div>
  );
}

/**
 * The decorative panel on the right of the main menu: the maker clock with
 * its Latin date and an analog face, four fixed readings and the sun's course.
 * Only the clock and the date are live, from the server clock.
 */
export function ConditionsPanel() {
  const reduced = usePrefersReducedMotion();

  const plate = useRef<HTMLDivElement>(null);
  const drift = useRef<HTMLDivElement>(null);
  const title = useRef<HTMLHeadingElement>(null);
  const { width, height } = useElementSize(plate);
  const { width: titleWidth } = useElementSize(title);
  const [titleEdge, setTitleEdge] = useState(0);
  // The idle disturbances, none with reduced motion.
  useSecondStep(plate, glitchStep, !reduced);
  useSecondStep(drift, driftStep, !reduced);

  useLayoutEffect(() => {
    const plateElement = plate.current;
    const titleElement = title.current;
    if (plateElement === null || titleElement === null) return;
    setTitleEdge(offsetWithin(titleElement, plateElement).left + titleElement.offsetWidth);
  }, [width, height, titleWidth]);

  const drawn = width > 0 && height > 0;
  const clip = drawn ? titledPanelPath(width, height, titleEdge).path : null;
  const outline = drawn ? titledPanelPath(width, height, titleEdge, 0.5).path : null;

  return (
    <aside className="halvane-panel" aria-label="Halvane conditions">
      <div className="halvane-stage">
        <div ref={drift} className="halvane-drift">
          {outline && (
            <EdgeGlow
              className="halvane-glow"
              width={width}
              height={height}
              gain={1}
              path={outline}
              strokeWidth={3}
              blur={6}
            />
          )}
          <div
            ref={plate}
            className="halvane-plate"
            style={clip ? { clipPath: `path("${clip}")` } : undefined}
          >
            <div className="halvane-scanlines" aria-hidden="true" />
            <div className="halvane-noise" aria-hidden="true" />
            <PlateBand />
            <div className="halvane-content">
              <header className="halvane-head">
                <h2 ref={title} className="halvane-title">
                  HALVANE CONDITIONS
                </h2>
              </header>
              <MakerClock />
              <Readings reduced={reduced} />
              <div className="halvane-solar">
                <p className="halvane-solar-head">
                  <span>ACTIVE SOLAR WINDOW</span>
                  <strong>{solarWindowText(activeSolarWindowMinutes)}</strong>
                </p>
                <SunPath />
                <p className="halvane-solar-times">
                  <span>
                    SUNRISE <strong>{sunriseText}</strong>
                  </span>
                  <span>
                    SUNSET <strong>{sunsetText}</strong>
                  </span>
                </p>
              </div>
            </div>
          </div>
          {outline && (
            <EdgeFrame
              className="halvane-frame"
              width={width}
              height={height}
              gain={1}
              draw={(edge) => (
                <path d={outline} fill="none" stroke={edge} strokeWidth={0.8} pathLength={1} />
              )}
            />
          )}
        </div>
      </div>
    </aside>
  );
}
