import { fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { VideoConsole, type VideoConsoleProps } from "./VideoConsole";

const base: VideoConsoleProps = {
  p4VideoHidden: false,
  canvasHidden: true,
  showPlaceholder: false,
  isConnecting: false,
  isConnected: true,
  robotId: "TSD-9651",
  crtOverlay: false,
  lastLog: null,
  isFeedPaused: false,
  leasePhase: "active",
  accessStartsAt: null,
};

const viewport = () => document.querySelector(".rc-video-viewport")!;
const layers = () => [...viewport().children].map((child) => child.className || child.tagName);

describe("VideoConsole", () => {
  it("draws its layers in order over the video", () => {
    render(
      <VideoConsole
        {...base}
        showPlaceholder
        crtOverlay
        lastLog="VIDEO // 720P30 CONNECTED"
        isFeedPaused
        badgeOverlay={<div className="badge" />}
      >
        <div className="rc-hud" />
      </VideoConsole>,
    );
    expect(screen.getByRole("region", { name: "Tessirod live video stream" })).toBeTruthy();
    expect(layers()).toEqual([
      "rc-video-p4",
      "rc-video-canvas",
      "rc-video-placeholder",
      "rc-video-scanlines",
      "badge",
      "rc-hud",
      "rc-video-log",
      "rc-standby-screen",
    ]);
  });

  it.each([
    [true, true, "ACQUIRING QUORVANE SIGNAL", "WAITING FOR TSD-9651"],
    [false, true, "VIDEO CHANNEL STANDBY", "WAITING FOR TSD-9651"],
    [true, false, "ACQUIRING QUORVANE SIGNAL", "HUB LINK REQUIRED"],
    [false, false, "VIDEO CHANNEL STANDBY", "HUB LINK REQUIRED"],
  ])(
    "placeholder while connecting %s and connected %s",
    (isConnecting, isConnected, title, note) => {
      render(
        <VideoConsole
          {...base}
          showPlaceholder
          isConnecting={isConnecting}
          isConnected={isConnected}
        />,
      );
      expect(screen.getByText(title)).toBeTruthy();
      expect(screen.getByText(note)).toBeTruthy();
    },
  );

  it.each([
    ["pending", false, "rc-standby-screen rc-lease-screen is-pending"],
    ["ended", true, "rc-standby-screen rc-lease-screen is-ended"],
    ["active", true, "rc-standby-screen"],
    ["standing", false, null],
  ] as const)("covers the picture in lease phase %s with stand-by %s", (phase, paused, cover) => {
    render(<VideoConsole {...base} leasePhase={phase} isFeedPaused={paused} />);
    const screens = viewport().querySelectorAll(".rc-standby-screen");
    expect(screens.length).toBe(cover === null ? 0 : 1);
    if (cover !== null) expect(screens[0]?.className).toBe(cover);
  });

  it("hides the video or the canvas and hands out its elements", () => {
    const videoRef = createRef<HTMLVideoElement>();
    const canvasRef = createRef<HTMLCanvasElement>();
    const bezelRef = createRef<HTMLDivElement>();
    const consoleRef = createRef<HTMLElement>();
    render(
      <VideoConsole
        {...base}
        p4VideoHidden
        canvasHidden={false}
        videoRef={videoRef}
        canvasRef={canvasRef}
        bezelRef={bezelRef}
        consoleRef={consoleRef}
      />,
    );
    expect(videoRef.current?.hidden).toBe(true);
    expect(videoRef.current?.playsInline).toBe(true);
    expect(canvasRef.current?.hidden).toBe(false);
    expect(bezelRef.current?.className).toBe("rc-video-bezel");
    expect(consoleRef.current?.className).toBe("rc-video-console");
  });

  it.each(["loadedMetadata", "resize"] as const)("reports the video size on %s", (event) => {
    const updateVideoDimensions = vi.fn();
    const videoRef = createRef<HTMLVideoElement>();
    render(
      <VideoConsole {...base} videoRef={videoRef} updateVideoDimensions={updateVideoDimensions} />,
    );
    const video = videoRef.current!;
    Object.defineProperty(video, "videoWidth", { value: 1280 });
    Object.defineProperty(video, "videoHeight", { value: 720 });
    fireEvent[event](video);
    expect(updateVideoDimensions).toHaveBeenCalledWith(1280, 720);
  });
});
