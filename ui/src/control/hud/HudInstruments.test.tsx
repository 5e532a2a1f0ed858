import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useEffect } from "react";
import { ServerClock } from "../../foundation/serverClock";
import type { TelemetrySnapshot } from "../../link";
import { HudInstruments, type HudInstrumentsProps } from "./HudInstruments";
import { TelemetryState } from "./telemetryState";
import type { TelemetryScheduler, VisibleShortcut } from "./types";
import { useTelemetryState, type TelemetryStateHook } from "./useTelemetryState";

// 05:07:09.400 UTC is 12:07:09 in maker time.
const start = Date.parse("2026-03-06T05:07:09.400Z");

const scheduler: TelemetryScheduler = {
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  requestFrame: (callback) => setTimeout(callback, 16),
  cancelFrame: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
  prefersReducedMotion: () => false,
};

const shortcuts: VisibleShortcut[] = [
  { id: "horn", key: "H", behavior: "hold", displayLabel: "Horn" },
  { id: "beacon", key: "B", behavior: "toggle", displayLabel: "Beacon" },
];

type Props = Omit<HudInstrumentsProps, "readings">;

// The test reaches the screen's telemetry operations through this box.
const hook: { current: TelemetryStateHook | null } = { current: null };

function Hud(props: Props) {
  const telemetry = useTelemetryState(() => new TelemetryState(scheduler));
  useEffect(() => {
    hook.current = telemetry;
  });
  return <HudInstruments {...props} readings={telemetry.readings} />;
}

const telemetry = {
  applyTelemetry: (snapshot: TelemetrySnapshot) => hook.current?.applyTelemetry(snapshot),
  get readings() {
    return hook.current!.readings;
  },
};

function renderHud(overrides: Partial<Props> = {}) {
  const props: Props = {
    isTessirodOnline: true,
    hudFps: 24,
    visibleShortcuts: shortcuts,
    pressedShortcutKeys: [],
    activeShortcutIds: [],
    clock: new ServerClock(() => Date.now()),
    ...overrides,
  };
  const view = render(<Hud {...props} />);
  return {
    ...view,
    rerender: (next: Partial<Props>) => view.rerender(<Hud {...props} {...next} />),
  };
}

const moduleOf = (name: string) => document.querySelector<HTMLElement>(`.rc-hud-${name}`);
const valuesOf = (name: string) =>
  [...(moduleOf(name)?.querySelectorAll(".rc-hud-value") ?? [])].map((v) => v.textContent);
const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

beforeEach(() => {
  vi.useFakeTimers({ now: start });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("HudInstruments", () => {
  it("shows only the clock and the shortcut hints while the robot is offline", () => {
    renderHud({ isTessirodOnline: false });
    expect(moduleOf("clock")).not.toBeNull();
    expect(screen.getByRole("list", { name: "Configured keyboard shortcuts" })).toBeTruthy();
    for (const name of ["link", "thermal", "power"]) expect(moduleOf(name)).toBeNull();
  });

  it("runs the maker-time clock on the server's seconds with a colon in phase", () => {
    renderHud();
    const svg = () => moduleOf("clock")?.querySelector("svg");
    expect(svg()?.dataset.time).toBe("12:07:09");
    const colon = moduleOf("clock")?.querySelector<SVGGElement>(".rc-hud-clock-colon");
    expect(colon?.style.animationDelay).toBe("-400ms");
    advance(600);
    expect(svg()?.dataset.time).toBe("12:07:10");
    const lit = [...(svg()?.querySelectorAll("[data-digit]") ?? [])].map((g) => [
      g.getAttribute("data-digit"),
      g.querySelectorAll(".is-lit").length,
    ]);
    expect(lit).toEqual([
      ["1", 2],
      ["2", 5],
      ["0", 6],
      ["7", 3],
      ["1", 2],
      ["0", 6],
    ]);
  });

  it("shows a current of 1.2 A as a warning and drops it 3 s after the last packet", () => {
    renderHud();
    act(() => telemetry.applyTelemetry({ currentA: 1.2, voltageV: 11.8 }));
    expect(valuesOf("power")).toEqual(["1.20", "11.80"]);
    expect(moduleOf("power")?.querySelector(".rc-hud-current")?.className).toContain("is-warn");
    advance(3_000);
    expect(valuesOf("power")).toEqual(["--", "11.80"]);
    expect(moduleOf("power")?.querySelector(".rc-hud-current")?.className).toContain("is-idle");
  });

  it("shows no bars and no dBm when the robot's network is down", () => {
    renderHud();
    act(() => telemetry.applyTelemetry({ networkConnected: true, networkRssiDbm: -45 }));
    expect(moduleOf("link")?.dataset.bars).toBe("5");
    act(() => telemetry.applyTelemetry({ networkConnected: false, networkRssiDbm: -45 }));
    expect(moduleOf("link")?.dataset.bars).toBe("0");
    expect(moduleOf("link")?.querySelectorAll(".rc-hud-bar.is-lit")).toHaveLength(0);
    expect(valuesOf("link")).toEqual(["24", "--"]);
    expect(moduleOf("link")?.className).toContain("is-alert");
  });

  it("reads -- in idle for a frame rate of nothing", () => {
    renderHud({ hudFps: null });
    const fps = moduleOf("link")?.querySelector(".rc-hud-fps");
    expect(fps?.textContent).toBe("--FPS");
    expect(fps?.className).toContain("is-idle");
  });

  it("fills the ring for 75 °C and reads 75.0 in critical", () => {
    renderHud();
    act(() => telemetry.applyTelemetry({ temperature: 75 }));
    advance(1_300);
    expect(valuesOf("thermal")).toEqual(["75.0"]);
    expect(moduleOf("thermal")?.className).toContain("is-crit");
    const fill = moduleOf("thermal")?.querySelector(".rc-hud-ring-fill");
    const circumference = 2 * Math.PI * 37;
    expect(fill?.getAttribute("stroke-dasharray")).toBe(
      `${((circumference * 300) / 360).toFixed(2)} ${circumference.toFixed(2)}`,
    );
  });

  it("draws charging cells cyan with the unlit ones pulsing in turn", () => {
    renderHud();
    act(() => telemetry.applyTelemetry({ batterySegments: 8, charging: true }));
    const battery = moduleOf("power")?.querySelector<HTMLElement>(".rc-hud-battery");
    expect(battery?.className).toBe("rc-hud-battery is-ok is-charging");
    const cells = [...(battery?.querySelectorAll<HTMLElement>(".rc-hud-cell") ?? [])];
    expect(cells.filter((c) => c.classList.contains("is-lit"))).toHaveLength(8);
    expect(cells.map((c) => c.style.animationDelay)).toEqual([
      ...Array<string>(8).fill(""),
      "0.96s",
      "1.08s",
    ]);
  });

  it("marks pressed and latched hints and announces toggles with their state", () => {
    const view = renderHud();
    view.rerender({ pressedShortcutKeys: new Set(["H"]), activeShortcutIds: new Set(["beacon"]) });
    const horn = screen.getByRole("listitem", { name: "H: Horn" });
    const beacon = screen.getByRole("listitem", { name: "B: Beacon, on" });
    expect(horn.className).toBe("rc-hud-hint is-pressed");
    expect(beacon.className).toBe("rc-hud-hint is-latched");
    expect(horn.title).toBe("Horn");
    expect(horn.tabIndex).toBe(0);
  });

  it("hides every instrument from assistive technology and leaves only the hints in reach", () => {
    const view = renderHud({ isTessirodOnline: true });
    const hud = view.container.querySelector<HTMLElement>(".rc-hud")!;
    for (const name of ["clock", "link", "thermal", "power"]) {
      expect(moduleOf(name)?.closest("[aria-hidden='true']"), name).not.toBeNull();
    }
    // What a screen reader finds in the display: the hint list and nothing else.
    const exposed = [...hud.querySelectorAll<HTMLElement>("[class^='rc-hud-']")].filter(
      (element) => element.closest("[aria-hidden='true']") === null,
    );
    expect(exposed.filter((element) => element.closest(".rc-hud-shortcuts") === null)).toEqual([]);
    expect(screen.getByRole("listitem", { name: "H: Horn" })).toBeTruthy();
  });

  it("shows no hint list without visible shortcuts", () => {
    renderHud({ visibleShortcuts: [] });
    expect(screen.queryByRole("list", { name: "Configured keyboard shortcuts" })).toBeNull();
  });

  it("hands the link the same telemetry operations on every render", () => {
    const view = renderHud();
    const first = hook.current!;
    act(() => telemetry.applyTelemetry({ voltageV: 12 }));
    view.rerender({ hudFps: 12 });
    expect(hook.current!.applyTelemetry).toBe(first.applyTelemetry);
    expect(hook.current!.clearTelemetry).toBe(first.clearTelemetry);
    expect(hook.current!.readings).not.toBe(first.readings);
  });

  it("stops the telemetry timers when the screen closes", () => {
    const view = renderHud();
    act(() => telemetry.applyTelemetry({ temperature: 30, currentA: 1 }));
    view.unmount();
    vi.advanceTimersByTime(2_000);
    expect(telemetry.readings.currentA).toBe(1);
  });
});
