import { useEffect, useState, useSyncExternalStore } from "react";
import { TelemetryState } from "./telemetryState";
import type { TelemetryReadings } from "./types";

export interface TelemetryStateHook {
  readings: TelemetryReadings;
  /** Stable for the screen's life; the robot link calls it with each accepted packet. */
  applyTelemetry: TelemetryState["applyTelemetry"];
  /** Stable for the screen's life; the robot link calls it when the readings are void. */
  clearTelemetry: TelemetryState["clearTelemetry"];
}

/**
 * The control screen's telemetry state: one holder for the screen's life,
 * whose timers and animation stop when the screen closes.
 */
export function useTelemetryState(
  create: () => TelemetryState = () => new TelemetryState(),
): TelemetryStateHook {
  const [holder] = useState(() => {
    const state = create();
    return {
      state,
      subscribe: (listener: () => void) => state.subscribe(listener),
      snapshot: () => state.readings,
      applyTelemetry: state.applyTelemetry.bind(state),
      clearTelemetry: state.clearTelemetry.bind(state),
    };
  });
  useEffect(() => () => holder.state.dispose(), [holder]);
  const readings = useSyncExternalStore(holder.subscribe, holder.snapshot);
  return {
    readings,
    applyTelemetry: holder.applyTelemetry,
    clearTelemetry: holder.clearTelemetry,
  };
}
