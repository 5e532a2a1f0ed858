import { useRef } from "react";
import { burstClass, useSecondStep } from "../../foundation/idleBurst";
import { serverClock as pageClock, type ServerClock } from "../../foundation/serverClock";
import { HudClock } from "./HudClock";
import { LinkInstrument } from "./LinkInstrument";
import { PowerInstrument } from "./PowerInstrument";
import { ShortcutHints } from "./ShortcutHints";
import { ThermalGauge } from "./ThermalGauge";
import type { KeyCollection, TelemetryReadings, VisibleShortcut } from "./types";
import "./hud.css";

export interface HudInstrumentsProps {
  isTessirodOnline: boolean;
  /** The telemetry state's readings (`useTelemetryState`). */
  readings: TelemetryReadings;
  /** Frames per second of the shown video, or null. */
  hudFps: number | null;
  visibleShortcuts: readonly VisibleShortcut[];
  pressedShortcutKeys: KeyCollection;
  activeShortcutIds: KeyCollection;
  /** The server clock of the maker-time clock; the page's own by default. */
  clock?: ServerClock;
}

/**
 * The display's short glitch once a minute, the first a minute after it
 * opened: marked by the clock's tick for that second, its animation runs once.
 */
const glitchStep = burstClass("is-glitching", { periodMs: 60_000, delayMs: 59_000 });

/**
 * The head-up display over the video: the clock and the shortcut hints
 * always, the robot's instruments only while it is online. The instruments
 * are pictures of readings that change many times a second, so they are
 * hidden from assistive technology as one layer (an instrument added later
 * cannot be forgotten); only the shortcut hints, which the operator may
 * focus and have read out, stay in reach.
 */
export function HudInstruments(props: HudInstrumentsProps) {
  const { readings } = props;
  const hud = useRef<HTMLDivElement>(null);
  useSecondStep(hud, glitchStep, true, props.clock ?? pageClock);
  return (
    <div ref={hud} className="rc-hud">
      <div className="rc-hud-instruments" aria-hidden="true">
        <HudClock clock={props.clock} />
        {props.isTessirodOnline && (
          <>
            <LinkInstrument readings={readings} hudFps={props.hudFps} />
            <ThermalGauge readings={readings} />
            <PowerInstrument readings={readings} />
          </>
        )}
      </div>
      <ShortcutHints
        visibleShortcuts={props.visibleShortcuts}
        pressedShortcutKeys={props.pressedShortcutKeys}
        activeShortcutIds={props.activeShortcutIds}
      />
    </div>
  );
}
