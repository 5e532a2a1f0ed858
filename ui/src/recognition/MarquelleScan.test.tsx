import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { soundService } from "../foundation/sound";
import { MarquelleCard } from "./MarquelleCard";
import { MarquelleOverlay } from "./MarquelleOverlay";
import { catalogItems } from "./testFixtures";
import type { VisionController, VisionState } from "./types";
import { useMarquelleScan, type VisionLoader } from "./useMarquelleScan";
import { testObservation, testResult } from "./visionTestSupport";
import { VisionKeys } from "./VisionKeys";

// Each case runs OpenCV or renders SVG over real frames: seconds on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

const items = catalogItems(3, 51);

describe("MarquelleOverlay", () => {
  it("draws every observation, lights only the held badge and glows once", () => {
    const three = testResult([
      testObservation(items[0]!.id, 1, 0.05),
      testObservation(items[1]!.id, 2, 0.4),
      testObservation(items[2]!.id, 3, 0.7),
    ]);
    const { container } = render(<MarquelleOverlay result={three} heldId={items[1]!.id} />);
    const frames = container.querySelectorAll(".rc-marquelle-frame");
    expect(frames).toHaveLength(3);
    expect([...frames].map((f) => f.getAttribute("data-track-id"))).toEqual(["1", "2", "3"]);
    expect(container.querySelectorAll(".rc-marquelle-frame.is-lit")).toHaveLength(1);
    expect(container.querySelectorAll(".rc-marquelle-glow .rc-marquelle-light path")).toHaveLength(
      1,
    );
    expect(
      screen
        .getByRole("img", { name: "Recognized Marquelle frames" })
        .getAttribute("data-stream-epoch"),
    ).toBe("epoch-7");
  });

  it("draws nothing without observations", () => {
    const { container } = render(<MarquelleOverlay result={testResult([])} heldId={null} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("MarquelleCard", () => {
  it("shows the badge's record and whether it is in view", () => {
    const { rerender } = render(<MarquelleCard template={items[0]!} inView />);
    expect(screen.getByRole("group", { name: "Identified marquelle" }).textContent).toContain(
      "IN VIEW",
    );
    rerender(<MarquelleCard template={items[0]!} inView={false} />);
    expect(screen.getByText("OUT OF VIEW").className).toBe("is-out-of-view");
    expect(screen.getByText("BEARERS")).toBeTruthy();
  });
});

describe("VisionKeys", () => {
  const sounds: string[] = [];
  beforeEach(() => {
    sounds.length = 0;
    // The first click of a page unlocks the music, which jsdom cannot play.
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    for (const cue of ["playClick", "playHover", "playUnhover"] as const) {
      vi.spyOn(soundService, cue).mockImplementation(() => sounds.push(cue));
    }
  });

  it.each([
    ["starts a scan when idle", "idle", false, "scan"],
    ["clears a running scan", "searching", false, "clear"],
    ["clears a held badge without a new scan", "lost", true, "clear"],
  ] as const)("%s", (_name, status, holding, called) => {
    const scan = vi.fn();
    const clear = vi.fn();
    render(<VisionKeys available status={status} holding={holding} scan={scan} clear={clear} />);
    fireEvent.click(screen.getByRole("button", { name: "Scan marquelle" }));
    expect((called === "scan" ? scan : clear).mock.calls).toHaveLength(1);
    expect((called === "scan" ? clear : scan).mock.calls).toHaveLength(0);
    expect(sounds).toEqual(["playClick"]);
  });

  it("is disabled without live video and while paused", () => {
    const noop = () => {};
    const { rerender } = render(
      <VisionKeys available={false} status="idle" holding={false} scan={noop} clear={noop} />,
    );
    expect(
      screen.getByRole("button", { name: "Marquelle scan needs live P4 video" }),
    ).toHaveProperty("disabled", true);
    rerender(<VisionKeys available status="paused" holding={false} scan={noop} clear={noop} />);
    expect(screen.getByRole("button", { name: "Scan marquelle" })).toHaveProperty("disabled", true);
  });
});

describe("useMarquelleScan", () => {
  function fakeVision() {
    let report: (state: VisionState) => void = () => {};
    const controller = {
      identify: vi.fn(),
      clear: vi.fn(),
      stop: vi.fn(),
    } satisfies VisionController;
    const load: VisionLoader = () =>
      Promise.resolve({
        startMarquelleVision: (_video: HTMLVideoElement, onState: (state: VisionState) => void) => {
          report = onState;
          onState({ status: "idle", result: null, references: [] });
          return controller;
        },
      });
    return { controller, load, report: (state: VisionState) => act(() => report(state)) };
  }

  const video = document.createElement("video");
  const noPreparation = () => {};
  const tracking: VisionState = {
    status: "tracking",
    result: testResult([testObservation(items[1]!.id, 1, 0.1)]),
    references: [items[1]!],
  };

  it("logs each new text once, holds the first identified badge and drops it when turned off", async () => {
    const vision = fakeVision();
    const log = vi.fn();
    const { result: scan, rerender } = renderHook(
      ({ enabled }) => useMarquelleScan(video, "TSD-1", enabled, log, vision.load, noPreparation),
      { initialProps: { enabled: true } },
    );
    await act(() => Promise.resolve());
    act(() => scan.current.scan());
    await act(() => Promise.resolve());
    expect(vision.controller.identify).toHaveBeenCalledTimes(1);
    vision.report({ status: "loading", result: null, references: [] });
    vision.report({ status: "searching", result: null, references: [] });
    vision.report(tracking);
    vision.report(tracking);
    expect(log.mock.calls.map((c) => c[0] as string)).toEqual([
      "MARQUELLE // SCANNING",
      "MARQUELLE // IDENTIFIED",
    ]);
    expect(scan.current.held?.id).toBe(items[1]!.id);
    expect(scan.current.inView).toBe(true);
    vision.report({ status: "lost", result: null, references: [] });
    expect(scan.current.held?.id).toBe(items[1]!.id);
    expect(scan.current.inView).toBe(false);
    rerender({ enabled: false });
    expect(vision.controller.stop).toHaveBeenCalled();
    expect(scan.current.held).toBeNull();
    expect(scan.current.state.status).toBe("idle");
  });

  it("clears a held badge and logs the scan off without a new scan", async () => {
    const vision = fakeVision();
    const log = vi.fn();
    const { result: scan } = renderHook(() =>
      useMarquelleScan(video, "TSD-1", true, log, vision.load, noPreparation),
    );
    await act(() => Promise.resolve());
    vision.report(tracking);
    act(() => scan.current.clear());
    await act(() => Promise.resolve());
    expect(scan.current.held).toBeNull();
    expect(vision.controller.clear).toHaveBeenCalledTimes(1);
    expect(vision.controller.identify).not.toHaveBeenCalled();
    expect(log).toHaveBeenLastCalledWith("MARQUELLE // SCAN OFF");
  });

  it("prepares the workers' module once the video element exists, before scanning is available", async () => {
    const vision = fakeVision();
    const prepare = vi.fn();
    const log = vi.fn();
    const { rerender } = renderHook(
      ({ element, enabled }: { element: HTMLVideoElement | null; enabled: boolean }) =>
        useMarquelleScan(element, "TSD-1", enabled, log, vision.load, prepare),
      { initialProps: { element: null as HTMLVideoElement | null, enabled: false } },
    );
    expect(prepare).not.toHaveBeenCalled();
    rerender({ element: video, enabled: false });
    expect(prepare).toHaveBeenCalledTimes(1);
    // Scanning becoming available does not prepare it again.
    rerender({ element: video, enabled: true });
    await act(() => Promise.resolve());
    expect(prepare).toHaveBeenCalledTimes(1);
  });

  it("reports a failed load as unavailable and loads again on the next scan", async () => {
    const vision = fakeVision();
    let fail = true;
    const load: VisionLoader = () => (fail ? Promise.reject(new Error("offline")) : vision.load());
    const log = vi.fn();
    const { result: scan } = renderHook(() =>
      useMarquelleScan(video, "TSD-1", true, log, load, noPreparation),
    );
    await act(() => Promise.resolve());
    expect(scan.current.state.status).toBe("unavailable");
    expect(log).toHaveBeenCalledWith("MARQUELLE // SCAN UNAVAILABLE // TRY AGAIN");
    fail = false;
    act(() => scan.current.scan());
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(vision.controller.identify).toHaveBeenCalledTimes(1);
  });
});
