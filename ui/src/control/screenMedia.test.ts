import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EmitGate, type LinkSocket, type TelemetryObject } from "../link";
import { FakeSocket, testRobot } from "../link/testSupport";
import { avProfiles } from "../media";
import { FakeVideo, createFakePlatform, usableAudio } from "../media/testSupport";
import {
  P4ScreenMedia,
  isP4Board,
  streamRateLifetimeMs,
  type ScreenMediaView,
} from "./screenMedia";

function harness({ paused = false, withVideo = true } = {}) {
  const socket = new FakeSocket();
  socket.connected = true;
  // The gate attaches itself to the socket and keeps it open.
  new EmitGate(socket, () => true);
  const video = new FakeVideo();
  const fake = createFakePlatform();
  const views: ScreenMediaView[] = [];
  let clock = 0;
  const media = new P4ScreenMedia({
    robotId: testRobot,
    initiallyPaused: paused,
    onChange: (view) => views.push(view),
    platform: fake.platform,
    now: () => clock,
  });
  if (withVideo) media.setVideoElement(video as unknown as HTMLVideoElement);
  const capabilities = () =>
    socket.receive("video:capabilities", {
      tessirod_id: testRobot,
      protocol: "webrtc-av-v2",
      profiles: avProfiles.map((id) => ({ id, supported: true })),
      audio: usableAudio,
    });
  return {
    socket,
    linkSocket: socket as unknown as LinkSocket,
    media,
    views,
    capabilities,
    advance: (ms: number) => (clock += ms),
    sent: (event: string) => socket.takeSent(event).map((entry) => entry.args[0]),
  };
}

const streamRate = (fps: number): TelemetryObject[] => [{ camera: { stream_fps: fps } }];

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("P4ScreenMedia: the session on the link's socket", () => {
  it("opens the wanted profile once the robot announces itself, and knows the board is P4", () => {
    const h = harness();
    h.media.attachP4Controller(h.linkSocket);
    expect(h.sent("video:discover")).toHaveLength(1);
    expect(h.media.p4AvailableRef.current).toBe(false);
    h.capabilities();
    expect(h.sent("video:open")).toEqual([{ protocol: "webrtc-av-v2", profile: "720p30" }]);
    expect(h.media.p4AvailableRef.current).toBe(true);
    expect(h.media.current).toMatchObject({ p4Hardware: true, boardKnown: true });
    expect(h.media.current.p4Av.available).toBe(true);
  });

  it("opens nothing for a screen that is in stand-by, and asks once stand-by ends", () => {
    const h = harness({ paused: true });
    h.media.attachP4Controller(h.linkSocket);
    h.capabilities();
    expect(h.sent("video:open")).toEqual([]);
    h.media.setFeedPaused(false);
    expect(h.sent("video:open")).toEqual([{ protocol: "webrtc-av-v2", profile: "720p30" }]);
  });

  it("makes no session before the video element exists", () => {
    const h = harness({ withVideo: false });
    h.media.attachP4Controller(h.linkSocket);
    expect(h.sent("video:discover")).toEqual([]);
    expect(h.socket.listenerCount("video:capabilities")).toBe(0);
  });

  it("lets go of the socket on detach and forgets that the robot speaks WebRTC", () => {
    const h = harness();
    h.media.attachP4Controller(h.linkSocket);
    h.capabilities();
    h.media.detachP4Controller();
    expect(h.socket.listenerCount("video:capabilities")).toBe(0);
    expect(h.media.p4AvailableRef.current).toBe(false);
    // The board stays known: only the session's availability is gone.
    expect(h.media.current.p4Hardware).toBe(true);
  });

  it("closes a running session with the revocation reason", () => {
    const h = harness();
    h.media.attachP4Controller(h.linkSocket);
    h.capabilities();
    h.socket.receive("video:session", {
      tessirod_id: testRobot,
      protocol: "webrtc-av-v2",
      profile: "720p30",
      session_id: "s1",
      ice_servers: [],
    });
    h.media.closeP4Session("permission_lost", "lease_expired");
    expect(h.sent("video:close")).toEqual([
      expect.objectContaining({
        session_id: "s1",
        reason: "permission_lost",
        permission_reason: "lease_expired",
      }),
    ]);
  });
});

describe("P4ScreenMedia: the board", () => {
  it.each([
    ["TESSIROD_V05-r2", true],
    ["board-p4", true],
    ["s3-camera", false],
  ])("reads the preset %s as P4: %s", (preset, p4) => {
    expect(isP4Board(preset)).toBe(p4);
  });

  it("lets the link's preset win over the workshop service's", () => {
    const h = harness();
    h.media.adoptLinkBoard("p4");
    h.media.adoptManifestBoard("s3");
    expect(h.media.current).toMatchObject({ p4Hardware: true, boardKnown: true });
    expect(h.media.p4AvailableRef.current).toBe(true);
  });

  it("takes the workshop service's preset while the link has named none", () => {
    const h = harness();
    h.media.adoptManifestBoard("s3");
    expect(h.media.current).toMatchObject({ p4Hardware: false, boardKnown: true });
    expect(h.media.p4AvailableRef.current).toBe(false);
  });
});

describe("P4ScreenMedia: the stream rate", () => {
  it("shows the robot's rounded rate and drops it once the robot stops reporting", () => {
    const h = harness();
    h.media.applyStreamTelemetry(streamRate(29.6));
    expect(h.media.current.p4StreamFps).toBe(30);
    h.advance(streamRateLifetimeMs);
    h.media.expireStreamRate();
    expect(h.media.current.p4StreamFps).toBe(30);
    h.advance(1);
    h.media.expireStreamRate();
    expect(h.media.current.p4StreamFps).toBeNull();
  });

  it("ignores a negative rate and clears the rate on request", () => {
    const h = harness();
    h.media.applyStreamTelemetry(streamRate(25));
    h.media.applyStreamTelemetry(streamRate(-1));
    expect(h.media.current.p4StreamFps).toBe(25);
    h.media.clearStreamRate();
    expect(h.media.current.p4StreamFps).toBeNull();
  });

  it("publishes only changes", () => {
    const h = harness();
    h.media.applyStreamTelemetry(streamRate(25));
    h.media.applyStreamTelemetry(streamRate(25.2));
    expect(h.views.map((view) => view.p4StreamFps)).toEqual([25]);
  });
});
