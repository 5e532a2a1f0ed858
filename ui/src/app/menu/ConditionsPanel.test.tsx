import { act, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeCanvas } from "../../../test/fakeCanvas";
import { FakeResizeObserver, fakeLayout } from "../../../test/layout";
import { titledPanelPath } from "../../foundation/glass";
import { ConditionsPanel } from "./ConditionsPanel";
import { preferReducedMotion } from "../../../test/reducedMotion";

// 17:30:00.250 UTC is 00:30:00.250 on 7 March in maker time.
const start = Date.parse("2026-03-06T17:30:00.250Z");

const panel = () => screen.getByRole("complementary", { name: "Halvane conditions" });
const clockText = () => panel().querySelector("time")?.textContent;
const values = () =>
  [...panel().querySelectorAll(".halvane-reading-value")].map((v) => v.textContent);
const secondHand = () => panel().querySelector<SVGGElement>(".halvane-analog-second");
const advance = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

beforeEach(() => {
  vi.useFakeTimers({ now: start });
  FakeResizeObserver.install();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("ConditionsPanel", () => {
  it("shows the maker clock, its Latin date and the fixed figures", () => {
    render(<ConditionsPanel />);
    expect(within(panel()).getByRole("heading", { level: 2 }).textContent).toBe(
      "HALVANE CONDITIONS",
    );
    expect(within(panel()).getByText("TORMVALE TIME")).toBeDefined();
    const time = panel().querySelector("time");
    expect(time?.querySelector(".halvane-time-main")?.textContent).toBe("00:30");
    expect(time?.querySelector(".halvane-time-seconds")?.textContent).toBe(":00");
    expect(time?.getAttribute("datetime")).toBe("2026-03-06T17:30:00.250Z");
    expect(within(panel()).getByText("07 MARTIUS 3148")).toBeDefined();
    expect(
      [...panel().querySelectorAll(".halvane-reading")].map((r) => [
        r.querySelector("dt")?.textContent,
        r.querySelector(".halvane-reading-unit")?.textContent,
      ]),
    ).toEqual([
      ["AIR TEMPERATURE", "°C"],
      ["RELATIVE HUMIDITY", "%"],
      ["WIND VECTOR", "KM/H"],
      ["UV EXPOSURE", "INDEX"],
    ]);
    expect(panel().querySelector(".halvane-solar-head")?.textContent).toBe(
      "ACTIVE SOLAR WINDOW03H 24M",
    );
    expect(panel().querySelector(".halvane-solar-times")?.textContent).toBe(
      "SUNRISE 06:18SUNSET 19:41",
    );
    expect(
      [...panel().querySelectorAll(".halvane-solar-times strong")].map((s) => s.textContent),
    ).toEqual(["06:18", "19:41"]);
  });

  it("ticks at the next whole second, then once a second", () => {
    render(<ConditionsPanel />);
    expect(clockText()).toBe("00:30:00");
    advance(749);
    expect(clockText()).toBe("00:30:00");
    advance(1);
    expect(clockText()).toBe("00:30:01");
    advance(59_000);
    expect(clockText()).toBe("00:31:00");
  });

  it("draws an hour tick for each whole hour from 7 to 19, the 19:00 tick at x 334.44", () => {
    render(<ConditionsPanel />);
    const ticks = [...panel().querySelectorAll(".halvane-sun-hour")];
    expect(ticks.map((t) => Number(t.getAttribute("data-hour")))).toEqual([
      7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    ]);
    const last = ticks.at(-1);
    expect(last?.getAttribute("x1")).toBe("334.44");
    expect(last?.getAttribute("y2")).toBe("60");
    expect(ticks[2]?.getAttribute("y2")).toBe("63");
  });

  describe("with motion", () => {
    beforeEach(() => preferReducedMotion(false));

    it("counts the readings up from 0, each after the one before", () => {
      render(<ConditionsPanel />);
      expect(values()).toEqual(["0.0", "0", "0", "0.0"]);
      // The first reading has started; the last starts at 990 ms.
      advance(900);
      const [early, , , uv] = values();
      expect(Number(early)).toBeGreaterThan(0);
      expect(uv).toBe("0.0");
      // Halfway through the first reading's count, to within a frame.
      advance(370);
      expect(Number(values()[0])).toBeCloseTo(31.4 * 0.875, 0);
      advance(2_000);
      expect(values()).toEqual(["31.4", "18", "12", "6.2"]);
    });

    it("turns the second hand and rolls the plate's band with the clock's tick", () => {
      render(<ConditionsPanel />);
      const band = () => panel().querySelector<HTMLElement>(".halvane-band")?.style.transform;
      expect(secondHand()?.getAttribute("transform")).toBe("rotate(0 50 50)");
      expect(band()).toBe("translateY(-110%)");
      // Nothing moves between ticks; at the tick hand and band move together.
      advance(749);
      expect(secondHand()?.getAttribute("transform")).toBe("rotate(0 50 50)");
      advance(1);
      expect(secondHand()?.getAttribute("transform")).toBe("rotate(6 50 50)");
      advance(1_000);
      expect(secondHand()?.getAttribute("transform")).toBe("rotate(12 50 50)");
      // The band's first roll begins 1.25 s after the first render; the
      // tick after that shows it one place down.
      expect(band()).toBe("translateY(-110%)");
      advance(1_000);
      expect(band()).toBe(`translateY(${-110 + 670 / 3.3}%)`);
    });
  });

  describe("with reduced motion", () => {
    beforeEach(() => preferReducedMotion(true));

    it("shows the readings at once", () => {
      render(<ConditionsPanel />);
      expect(values()).toEqual(["31.4", "18", "12", "6.2"]);
    });

    it("turns the second hand once a second and shows no band", () => {
      render(<ConditionsPanel />);
      expect(panel().querySelector(".halvane-band")).toBeNull();
      expect(secondHand()?.getAttribute("transform")).toBe("rotate(0 50 50)");
      advance(750);
      expect(secondHand()?.getAttribute("transform")).toBe("rotate(6 50 50)");
      advance(1_000);
      expect(secondHand()?.getAttribute("transform")).toBe("rotate(12 50 50)");
    });
  });

  it("turns the hour and minute hands with the clock", () => {
    render(<ConditionsPanel />);
    const hands = () =>
      [".halvane-analog-hour", ".halvane-analog-minute"].map((c) =>
        panel().querySelector(c)?.getAttribute("transform"),
      );
    expect(hands()).toEqual(["rotate(15 50 50)", "rotate(180 50 50)"]);
  });

  describe("outline", () => {
    it("draws nothing and clips nothing before the plate is measured", () => {
      render(<ConditionsPanel />);
      expect(panel().querySelector(".halvane-frame, .halvane-glow")).toBeNull();
      expect(panel().querySelector<HTMLElement>(".halvane-plate")?.style.clipPath).toBe("");
    });

    it("steps down after the title: clip on the edge, glow and frame half a pixel inside", () => {
      fakeLayout({
        ".halvane-plate": { width: 400, height: 480 },
        ".halvane-title": { left: 26, width: 250, parent: ".halvane-plate" },
      });
      const canvases = fakeCanvas();
      render(<ConditionsPanel />);
      const plate = panel().querySelector<HTMLElement>(".halvane-plate");
      expect(plate?.style.clipPath).toBe(`path("${titledPanelPath(400, 480, 276).path}")`);
      const outline = titledPanelPath(400, 480, 276, 0.5).path;
      const frame = panel().querySelector(".halvane-drift > svg path");
      expect([frame?.getAttribute("d"), frame?.getAttribute("stroke-width")]).toEqual([
        outline,
        "0.8",
      ]);
      // The glow is drawn blurred into its canvas, last at the measured size.
      const glow = canvases.at(-1)?.strokes.at(-1);
      expect([glow?.path, glow?.lineWidth, glow?.filter]).toEqual([outline, 3, "blur(6px)"]);
      // Back to front: the blurred glow, the plate, the sharp frame.
      expect(plate?.previousElementSibling?.getAttribute("class")).toBe("halvane-glow");
      expect(plate?.nextElementSibling?.getAttribute("class")).toBe("halvane-frame");
    });

    it("follows a change of the plate's size", () => {
      fakeCanvas();
      const relayout = fakeLayout({
        ".halvane-plate": { width: 400, height: 480 },
        ".halvane-title": { left: 26, width: 250, parent: ".halvane-plate" },
      });
      render(<ConditionsPanel />);
      relayout({
        ".halvane-plate": { width: 356, height: 500 },
        ".halvane-title": { left: 26, width: 230, parent: ".halvane-plate" },
      });
      act(() => FakeResizeObserver.reportAll());
      expect(panel().querySelector(".halvane-frame path")?.getAttribute("d")).toBe(
        titledPanelPath(356, 500, 256, 0.5).path,
      );
    });
  });
});
