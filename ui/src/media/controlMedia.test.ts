import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EmitGate, type LinkSocket, type TelemetryObject } from "../link";
import { FakeSocket, testRobot } from "../link/testSupport";
import { avProfiles } from "../media";
import { FakeVideo, createFakePlatform, usableAudio } from "../media/testSupport";
import { expectConsole } from "../../test/console";
import { mediaBoardKey } from "../foundation/storageKeys";
import {
  ControlMedia,
  isP4Board,
  streamRateLifetimeMs,
  type ControlMediaView,
  type MediaSettings,
} from "./controlMedia";
import type { DecodedFrame } from "./jpegFrames";

const savedSettings: MediaSettings = {
  resolution: 7,
  microphoneEnabled: false,
  speakerEnabled: false,
  speakerVolume: 40,
};

/** A decoder whose decodes the test finishes one by one, in any order. */
function manualDecoder() {
  const pending: { blob: Blob; finish: (size?: [number, number]) => void; fail: () => void }[] = [];
  const closed: DecodedFrame[] = [];
  const decode = (blob: Blob) =>
    new Promise<DecodedFrame>((resolve, reject) => {
      pending.push({
        blob,
        finish: ([width, height] = [480, 320]) => {
          const frame: DecodedFrame = { width, height, close: () => closed.push(frame) };
          resolve(frame);
        },
        fail: () => reject(new Error("bad jpeg")),
      });
    });
  return { decode, pending, closed };
}

/** A canvas that records what is drawn on it. */
function fakeCanvas() {
  const drawn: DecodedFrame[] = [];
  const context = {
    drawImage: (frame: DecodedFrame) => drawn.push(frame),
    clearRect: () => {},
  };
  const canvas = { width: 0, height: 0, getContext: () => context };
  return { canvas: canvas as unknown as HTMLCanvasElement, drawn };
}

function harness({ paused = false, withVideo = true, settings = savedSettings } = {}) {
  const socket = new FakeSocket();
  socket.connected = true;
  // The gate attaches itself to the socket and keeps it open.
  new EmitGate(socket, () => true);
  const video = new FakeVideo();
  const fake = createFakePlatform();
  const views: ControlMediaView[] = [];
  const logs: string[] = [];
  const clicks: number[] = [];
  const decoder = manualDecoder();
  let clock = 0;
  const media = new ControlMedia({
    robotId: testRobot,
    settings,
    initiallyPaused: paused,
    socketRef: { current: socket },
    pushLog: (line) => logs.push(line),
    onChange: (view) => views.push(view),
    playClick: () => clicks.push(1),
    platform: fake.platform,
    decode: decoder.decode,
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
    fake,
    linkSocket: socket as unknown as LinkSocket,
    media,
    views,
    logs,
    clicks,
    decoder,
    capabilities,
    advance: (ms: number) => (clock += ms),
    sent: (event: string) => socket.takeSent(event).map((entry) => entry.args[0]),
  };
}

const streamRate = (fps: number): TelemetryObject[] => [{ camera: { stream_fps: fps } }];

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("ControlMedia: the session on the link's socket", () => {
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

describe("ControlMedia: watching a renter's session", () => {
  const viewerSession = {
    tessirod_id: testRobot,
    session_id: "obs-1",
    ice_servers: [],
    role: "viewer",
  };

  it("shows and logs the renter's video, and the robot session's state leaves it standing", async () => {
    const h = harness();
    h.media.attachP4Controller(h.linkSocket);
    h.socket.receive("observer:session", viewerSession);
    h.fake.peers.at(-1)?.fireTrack("video");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.media.current.p4Av).toMatchObject({
      available: true,
      video: true,
      status: "Operator observation connected",
    });
    expect(h.logs).toEqual(["VIDEO // OBSERVATION CONNECTED"]);
    h.capabilities();
    expect(h.media.current.p4Av).toMatchObject({
      video: true,
      status: "Operator observation connected",
    });
    h.socket.receive("observer:close", { session_id: "obs-1" });
    expect(h.media.current.p4Av).toMatchObject({
      video: false,
      status: "Waiting for renter video",
    });
    expect(h.logs.at(-1)).toBe("VIDEO // WAITING FOR RENTER");
  });

  it("closes and resumes the watching with the robot session", () => {
    const h = harness();
    h.media.attachP4Controller(h.linkSocket);
    vi.advanceTimersByTime(2_000);
    expect(h.sent("observer:watch")).toHaveLength(1);
    h.socket.receive("observer:session", viewerSession);
    h.media.closeP4Session("permission_lost", "lease_expired");
    expect(h.sent("observer:close")).toEqual([{ session_id: "obs-1" }]);
    expect(h.sent("observer:unwatch")).toHaveLength(1);
    h.media.resumeP4Session();
    expect(h.sent("observer:watch")).toHaveLength(1);
    h.media.detachP4Controller();
    expect(h.socket.listenerCount("observer:session")).toBe(0);
  });
});

describe("ControlMedia: the board", () => {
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

describe("ControlMedia: the stream rate", () => {
  it("shows the robot's rounded rate and drops it once the robot stops reporting", () => {
    const h = harness();
    h.media.applyStreamTelemetry(streamRate(29.6));
    expect(h.media.current.p4StreamFps).toBe(30);
    h.advance(streamRateLifetimeMs);
    h.media.tick();
    expect(h.media.current.p4StreamFps).toBe(30);
    h.advance(1);
    h.media.tick();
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

describe("ControlMedia: the stored board", () => {
  afterEach(() => localStorage.clear());

  it.each([
    ["p4", { p4Hardware: true, boardKnown: true }],
    ["s3", { p4Hardware: false, boardKnown: true }],
    ["P4", { p4Hardware: false, boardKnown: false }],
    ["", { p4Hardware: false, boardKnown: false }],
  ])("a stored %j starts the screen as %j", (stored, expected) => {
    localStorage.setItem(mediaBoardKey(testRobot), stored);
    const h = harness();
    expect(h.media.current).toMatchObject(expected);
    expect(h.media.p4AvailableRef.current).toBe(expected.p4Hardware);
  });

  it("remembers an adopted board, and the robot's own capabilities make it P4", () => {
    const h = harness();
    h.media.adoptManifestBoard("tessirod_s3");
    expect(localStorage.getItem(mediaBoardKey(testRobot))).toBe("s3");
    h.media.attachP4Controller(h.linkSocket);
    h.capabilities();
    expect(localStorage.getItem(mediaBoardKey(testRobot))).toBe("p4");
  });

  it("ignores an empty preset from the workshop service", () => {
    const h = harness();
    h.media.adoptManifestBoard("");
    expect(h.media.current.boardKnown).toBe(false);
  });
});

describe("ControlMedia: the session's state on the screen", () => {
  it("takes the session's profile as the resolution and logs each new status line once", () => {
    const h = harness();
    h.media.attachP4Controller(h.linkSocket);
    h.capabilities();
    expect(h.media.current.resolution).toBe(7);
    const logged = [...h.logs];
    expect(logged.length).toBeGreaterThan(0);
    expect(new Set(logged).size).toBe(logged.length);
    h.capabilities();
    expect(h.logs).toEqual(logged);
  });

  it("starts a P4 robot with the microphone and speaker off until the robot says otherwise", () => {
    const h = harness({
      settings: { ...savedSettings, microphoneEnabled: true, speakerEnabled: true },
    });
    h.media.attachP4Controller(h.linkSocket);
    h.capabilities();
    expect(h.media.current).toMatchObject({ microphoneEnabled: false, speakerEnabled: false });
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY])(
    "does nothing with a speaker volume of %s",
    (value) => {
      const h = harness();
      h.media.adoptLinkBoard("p4");
      h.media.changeSpeakerVolume(value);
      expect(h.media.current.speakerVolume).toBe(40);
    },
  );

  it("rounds and clamps a speaker volume, and only on a P4 robot", () => {
    const h = harness();
    h.media.changeSpeakerVolume(70);
    expect(h.media.current.speakerVolume).toBe(40);
    h.media.adoptLinkBoard("p4");
    h.media.changeSpeakerVolume(140.2);
    expect(h.media.current.speakerVolume).toBe(100);
    h.media.changeSpeakerVolume(12.6);
    expect(h.media.current.speakerVolume).toBe(13);
  });

  it("needs the media-control test and a P4 robot for the MIC key", () => {
    const h = harness();
    h.media.adoptLinkBoard("p4");
    h.media.toggleMicrophone();
    expect(h.clicks).toHaveLength(0);
    h.media.setCanControl(true);
    h.media.toggleMicrophone();
    expect(h.clicks).toHaveLength(1);
  });

  it("plays only the page's own sounds", () => {
    const h = harness();
    const played: string[] = [];
    h.media.adoptLinkBoard("p4");
    h.media.attachP4Controller(h.linkSocket);
    const session = (h.media as unknown as { session: { playSound(url: string): Promise<void> } })
      .session;
    session.playSound = (url) => {
      played.push(url);
      return Promise.resolve();
    };
    h.media.playSound("https://example.test/loud.wav");
    h.media.playSound("/assets/sound/../sound/wap1.wav");
    h.media.playSound("/assets/sound/wap1.wav");
    expect(played).toEqual(["/assets/sound/wap1.wav"]);
  });
});

describe("ControlMedia: JPEG frames", () => {
  const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xd9]);
  const live = () => false;

  function withCanvas(options?: Parameters<typeof harness>[0]) {
    const h = harness(options);
    const canvas = fakeCanvas();
    h.media.setCanvasElement(canvas.canvas);
    return { ...h, ...canvas };
  }

  it.each([
    ["a binary buffer", () => jpeg.slice().buffer],
    ["a typed view", () => new Uint8Array([0, ...jpeg, 0]).subarray(1, 5)],
    ["a list of byte values", () => ({ data: [...jpeg] })],
    ["a blob", () => new Blob([jpeg])],
  ])("decodes a frame that arrives as %s", async (_, payload) => {
    const h = withCanvas();
    h.media.drawJpegFrame(payload(), live);
    expect(h.decoder.pending).toHaveLength(1);
    const blob = h.decoder.pending[0]!.blob;
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(jpeg);
    h.decoder.pending[0]!.finish([320, 240]);
    await vi.waitFor(() => expect(h.drawn).toHaveLength(1));
    expect(h.canvas).toMatchObject({ width: 320, height: 240 });
    expect(h.media.current).toMatchObject({ hasVideo: true, videoAspect: 4 / 3 });
    expect(h.decoder.closed).toHaveLength(1);
  });

  it("decodes one frame at a time and keeps only the newest of a burst waiting", async () => {
    const h = withCanvas();
    for (let i = 0; i < 10; i += 1) h.media.drawJpegFrame(new Uint8Array([i]), live);
    expect(h.decoder.pending).toHaveLength(1);
    h.decoder.pending[0]!.finish();
    await vi.waitFor(() => expect(h.decoder.pending).toHaveLength(2));
    expect(new Uint8Array(await h.decoder.pending[1]!.blob.arrayBuffer())).toEqual(
      new Uint8Array([9]),
    );
    h.decoder.pending[1]!.finish();
    await vi.waitFor(() => expect(h.drawn).toHaveLength(2));
    h.media.tick();
    expect(h.media.current.fps).toBe(2);
    h.media.tick();
    expect(h.media.current.fps).toBe(0);
  });

  it("does not draw a frame whose decode ends after stand-by began or after a clear", async () => {
    const h = withCanvas();
    h.media.drawJpegFrame(jpeg, live);
    h.media.setFeedPaused(true);
    h.decoder.pending[0]!.finish();
    await vi.waitFor(() => expect(h.decoder.closed).toHaveLength(1));
    h.media.setFeedPaused(false);
    h.media.drawJpegFrame(jpeg, live);
    h.media.clearVideo(false);
    h.decoder.pending[1]!.finish();
    await vi.waitFor(() => expect(h.decoder.closed).toHaveLength(2));
    expect(h.drawn).toHaveLength(0);
    expect(h.media.current.hasVideo).toBe(false);
  });

  it("drops frames in stand-by, on a P4 robot and after the link is gone, before decoding", () => {
    const paused = withCanvas({ paused: true });
    paused.media.drawJpegFrame(jpeg, live);
    const p4 = withCanvas();
    p4.media.adoptLinkBoard("tessirod_v05");
    p4.media.drawJpegFrame(jpeg, live);
    const gone = withCanvas();
    gone.media.drawJpegFrame(jpeg, () => true);
    for (const h of [paused, p4, gone]) expect(h.decoder.pending).toHaveLength(0);
  });

  it("drops an oversized frame before decoding and a huge picture after, each with one line", async () => {
    const h = withCanvas();
    expectConsole("warn", /Frame dropped: larger than 2097152 bytes/);
    h.media.drawJpegFrame(new Uint8Array(2 * 1024 * 1024 + 1), live);
    expectConsole("warn", /Frame dropped: larger than 2097152 bytes/);
    h.media.drawJpegFrame({ data: new Array<number>(2 * 1024 * 1024 + 1).fill(0) }, live);
    expect(h.decoder.pending).toHaveLength(0);
    h.media.drawJpegFrame(jpeg, live);
    expectConsole("warn", /4097x10 is larger than 4096 pixels a side/);
    h.decoder.pending[0]!.finish([4097, 10]);
    await vi.waitFor(() => expect(h.decoder.closed).toHaveLength(1));
    expect(h.drawn).toHaveLength(0);
  });

  it("logs an undecodable frame and goes on with the next", async () => {
    const h = withCanvas();
    h.media.drawJpegFrame(jpeg, live);
    h.media.drawJpegFrame(jpeg, live);
    expectConsole("warn", /Frame decode error/);
    h.decoder.pending[0]!.fail();
    await vi.waitFor(() => expect(h.decoder.pending).toHaveLength(2));
    h.decoder.pending[1]!.finish();
    await vi.waitFor(() => expect(h.drawn).toHaveLength(1));
  });
});

describe("ControlMedia: camera commands", () => {
  const commands = (h: ReturnType<typeof harness>) =>
    h
      .sent("wendrell_command")
      .map((c) => [(c as { event: string }).event, (c as { payload: string }).payload]);

  it.each([
    [false, "1"],
    [true, "0"],
  ])(
    "asks the camera for its stream in stand-by %s with %s, then rate, size and quality",
    (paused, stream) => {
      const h = harness({ paused });
      h.media.resumeLegacyMedia(h.linkSocket);
      expect(commands(h)).toEqual([
        ["camera:stream", stream],
        ["camera:fps", "30"],
        ["camera:framesize", "7"],
        ["camera:quality", "18"],
      ]);
      expect(h.sent("wendrell_command")).toEqual([]);
    },
  );

  it("changes the frame size only with control and not on a P4 robot", () => {
    const h = harness();
    h.media.changeResolution(8);
    expect(commands(h)).toEqual([]);
    h.media.setCanControl(true);
    h.media.updateVideoDimensions(480, 320);
    h.media.changeResolution(8);
    expect(commands(h)).toEqual([["camera:framesize", "8"]]);
    expect(h.media.current).toMatchObject({ resolution: 8, videoAspect: null });
    h.media.adoptLinkBoard("p4");
    h.media.changeResolution(5);
    h.media.resumeLegacyMedia(h.linkSocket);
    expect(commands(h)).toEqual([]);
    expect(h.media.current.resolution).toBe(8);
  });

  it("stops and restarts the stream for stand-by on a JPEG board", () => {
    const h = harness();
    h.media.setFeedPaused(true);
    h.media.setFeedPaused(false);
    h.media.stopLegacyStream();
    expect(commands(h)).toEqual([
      ["camera:stream", "0"],
      ["camera:stream", "1"],
      ["camera:stream", "0"],
    ]);
  });
});
