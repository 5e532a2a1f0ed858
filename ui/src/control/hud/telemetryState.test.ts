import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { thermalReading } from "./instruments";
import { TelemetryState, easeOutCubic, emptyReadings, tenthsChangeAt } from "./telemetryState";
import type { TelemetryScheduler } from "./types";

// Animation frames run on the fake timers, one every 16 ms.
function fakeScheduler(reducedMotion = false): TelemetryScheduler {
  return {
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    requestFrame: (callback) => setTimeout(callback, 16),
    cancelFrame: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    now: () => Date.now(),
    prefersReducedMotion: () => reducedMotion,
  };
}

let state: TelemetryState;

beforeEach(() => {
  vi.useFakeTimers();
  state = new TelemetryState(fakeScheduler());
});

afterEach(() => {
  vi.useRealTimers();
});

describe("applyTelemetry", () => {
  it("replaces only the readings a snapshot carries", () => {
    state.applyTelemetry({ voltageV: 12.4, batterySegments: 7, beaconAdvertising: true });
    state.applyTelemetry({ voltageV: 12.1 });
    expect(state.readings).toMatchObject({
      voltageV: 12.1,
      batterySegments: 7,
      beaconAdvertising: true,
      currentA: null,
    });
  });

  it.each(["currentA", "charging"] as const)(
    "lets %s expire 3 s after the last reading",
    (field) => {
      const value = field === "currentA" ? 1.2 : true;
      state.applyTelemetry({ [field]: value });
      vi.advanceTimersByTime(2_000);
      state.applyTelemetry({ [field]: value });
      vi.advanceTimersByTime(2_999);
      expect(state.readings[field]).toBe(value);
      vi.advanceTimersByTime(1);
      expect(state.readings[field]).toBeNull();
    },
  );

  it("clears the current at once on an explicit null, leaving no expiry", () => {
    state.applyTelemetry({ currentA: 0.4 });
    state.applyTelemetry({ currentA: null });
    expect(state.readings.currentA).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["down with a strength", { networkConnected: false, networkRssiDbm: -40 }, false, null],
    ["up with a strength", { networkConnected: true, networkRssiDbm: -40 }, true, -40],
    ["a strength alone", { networkRssiDbm: -70 }, null, -70],
    ["up alone", { networkConnected: true }, true, -55],
  ])("reads the network %s", (_name, snapshot, connected, rssi) => {
    const fresh = new TelemetryState(fakeScheduler());
    fresh.applyTelemetry({ networkRssiDbm: -55 });
    fresh.applyTelemetry(snapshot);
    expect(fresh.readings).toMatchObject({ networkConnected: connected, networkRssiDbm: rssi });
  });

  it("tells listeners of each change and not of an empty or repeated snapshot", () => {
    const listener = vi.fn();
    const unsubscribe = state.subscribe(listener);
    state.applyTelemetry({ voltageV: 12, charging: true, networkRssiDbm: -60 });
    const shown = state.readings;
    state.applyTelemetry({});
    state.applyTelemetry({ voltageV: 12, charging: true, networkRssiDbm: -60 });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(state.readings).toBe(shown);
    // A repeated reading still renews its expiry.
    vi.advanceTimersByTime(2_000);
    state.applyTelemetry({ charging: true });
    vi.advanceTimersByTime(2_000);
    expect(state.readings.charging).toBe(true);
    state.applyTelemetry({ voltageV: 12.2, charging: true });
    expect(listener).toHaveBeenCalledTimes(2);
    unsubscribe();
    state.applyTelemetry({ voltageV: 11 });
    expect(listener).toHaveBeenCalledTimes(2);
  });
});

describe("temperature animation", () => {
  it("eases out over 1,250 ms and follows the shown value into each tone", () => {
    state.applyTelemetry({ temperature: 30 });
    vi.advanceTimersByTime(1_300);
    expect(state.readings.displayTemperature).toBe(30);
    state.applyTelemetry({ temperature: 50 });
    const tones: string[] = [];
    let crossed40At: number | null = null;
    // Frames come until one frame after the move's end.
    for (let t = 16; t <= 1_280; t += 16) {
      vi.advanceTimersByTime(16);
      const shown = state.readings.displayTemperature;
      if (crossed40At === null && shown >= 40) crossed40At = t;
      tones.push(thermalReading(state.readings).tone);
    }
    expect(crossed40At).not.toBeNull();
    expect(crossed40At!).toBeLessThan(1_250);
    expect(tones.indexOf("warn")).toBeGreaterThan(0);
    // Critical only once the needle reaches 50, at the end of the move.
    expect(tones.slice(0, -1)).not.toContain("crit");
    expect(tones.at(-1)).toBe("crit");
    expect(state.readings.displayTemperature).toBe(50);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("redraws a small move only when the tenths shown change", () => {
    state.applyTelemetry({ temperature: 24 });
    vi.advanceTimersByTime(1_300);
    const listener = vi.fn();
    state.subscribe(listener);
    state.applyTelemetry({ temperature: 24.3 });
    vi.advanceTimersByTime(1_300);
    expect(state.readings.displayTemperature).toBe(24.3);
    // The reading itself, 24.1, 24.2 and 24.3 on the way, and the exact end;
    // at every frame it would be about 80.
    expect(listener.mock.calls.length).toBeLessThanOrEqual(5);
  });

  it("asks for a frame only when the shown tenths change, not at every frame of the move", () => {
    const scheduler = fakeScheduler();
    const requestFrame = vi.spyOn(scheduler, "requestFrame");
    const gauge = new TelemetryState(scheduler);
    gauge.applyTelemetry({ temperature: 24 });
    vi.advanceTimersByTime(1_300);
    const shown: number[] = [];
    gauge.subscribe(() => shown.push(Math.round(gauge.readings.displayTemperature * 10)));
    requestFrame.mockClear();
    gauge.applyTelemetry({ temperature: 24.3 });
    vi.advanceTimersByTime(1_300);
    expect(gauge.readings.displayTemperature).toBe(24.3);
    // The reading itself, then every tenth on the way, in order.
    expect([...new Set(shown)]).toEqual([240, 241, 242, 243]);
    // A frame or two for each of the three changes and the end; about 80
    // when every frame of the move is asked for.
    expect(requestFrame.mock.calls.length).toBeLessThanOrEqual(12);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["rising, the first boundary", 20, 21, 20, 20.05],
    ["rising, a later boundary", 20, 21, 20.5, 20.55],
    ["falling", 30, 29, 30, 29.95],
    ["the last tenth, reached only at the end", 20, 20.04, 20, null],
    ["no move", 20, 20, 20, null],
  ])("the tenths change next %s", (_, from, target, shown, boundary) => {
    const at = tenthsChangeAt(from, target, shown, 1000);
    if (boundary === null) {
      expect(at).toBe(1000 + 1_250);
      return;
    }
    expect(at).toBeGreaterThan(1000);
    expect(at).toBeLessThan(1000 + 1_250);
    const eased = from + (target - from) * easeOutCubic((at - 1000) / 1_250);
    expect(eased).toBeCloseTo(boundary, 9);
  });

  it("starts a new move from where the needle is", () => {
    state.applyTelemetry({ temperature: 20 });
    vi.advanceTimersByTime(1_300);
    state.applyTelemetry({ temperature: 40 });
    vi.advanceTimersByTime(320);
    const midway = state.readings.displayTemperature;
    state.applyTelemetry({ temperature: 10 });
    vi.advanceTimersByTime(16);
    expect(state.readings.displayTemperature).toBeLessThan(midway);
    expect(state.readings.displayTemperature).toBeGreaterThan(10);
  });

  it("does not restart for a repeated reading", () => {
    state.applyTelemetry({ temperature: 20 });
    vi.advanceTimersByTime(640);
    const shown = state.readings.displayTemperature;
    state.applyTelemetry({ temperature: 20 });
    vi.advanceTimersByTime(16);
    expect(state.readings.displayTemperature).toBeGreaterThan(shown);
  });

  it("jumps under reduced motion", () => {
    const still = new TelemetryState(fakeScheduler(true));
    still.applyTelemetry({ temperature: 42 });
    expect(still.readings.displayTemperature).toBe(42);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    [0, 0],
    [0.5, 0.875],
    [1, 1],
    [2, 1],
  ])("eases progress %s to %s", (progress, eased) => {
    expect(easeOutCubic(progress)).toBeCloseTo(eased);
  });
});

describe("clearing", () => {
  it("empties every reading and stops every timer and the animation", () => {
    state.applyTelemetry({ temperature: 35, currentA: 1, charging: true, voltageV: 12 });
    vi.advanceTimersByTime(100);
    state.clearTelemetry();
    expect(state.readings).toEqual(emptyReadings);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops the timers on dispose, keeping the readings", () => {
    state.applyTelemetry({ temperature: 35, currentA: 1 });
    state.dispose();
    expect(vi.getTimerCount()).toBe(0);
    expect(state.readings.currentA).toBe(1);
  });
});
