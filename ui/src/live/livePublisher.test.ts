// @vitest-environment node
import { describe, expect, it } from "vitest";
import { LivePublisher, scaleDivisor } from "./livePublisher";
import {
  createFakeEnvironment,
  FakeSocket,
  FakeTrack,
  fakeVideo,
  publisherInputs,
  settle,
} from "./testSupport";

const answer = {
  sdp: "v=0\r\n",
  resource: "0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b",
  sourceId: "9a8b7c6d-5e4f-4a3b-2c1d-0e0f1a2b3c4d",
};

/** A publisher for the live robot whose configuration question has been answered true. */
async function configuredPublisher(width = 1280, height = 720) {
  const fake = createFakeEnvironment();
  const track = new FakeTrack();
  const video = fakeVideo(track, width, height);
  const socket = new FakeSocket();
  const allowed = { value: true };
  const publisher = new LivePublisher(publisherInputs(video, socket, allowed), fake.env);
  fake.callsOf("pelkor_live_configured")[0]?.resolve(true);
  await settle();
  return { fake, track, video, socket, allowed, publisher };
}

/** Ticks once and lets the attempt run up to its publish call. */
async function tickToPublish(h: Awaited<ReturnType<typeof configuredPublisher>>) {
  h.publisher.tick();
  await settle();
  return h.fake.callsOf("pelkor_live_publish").at(-1);
}

describe("LivePublisher", () => {
  it.each([
    ["another robot", "TSD-9652", true],
    ["the live robot outside the shell", "TSD-9651", false],
  ])("stays inert for %s", (_, robotId, inShell) => {
    const fake = createFakeEnvironment({ inShell });
    const socket = new FakeSocket();
    new LivePublisher(
      publisherInputs(fakeVideo(new FakeTrack()), socket, { value: true }, robotId),
      fake.env,
    );
    expect(fake.calls).toEqual([]);
    expect(fake.intervals).toEqual([]);
  });

  it("stays inert for good when the installation has no configuration", async () => {
    const fake = createFakeEnvironment();
    const socket = new FakeSocket();
    const publisher = new LivePublisher(
      publisherInputs(fakeVideo(new FakeTrack()), socket, { value: true }),
      fake.env,
    );
    fake.callsOf("pelkor_live_configured")[0]?.reject("Invalid Live configuration");
    await settle();
    expect(publisher.active).toBe(false);
    expect(fake.intervals).toEqual([]);
    expect(socket.listeners.size).toBe(0);
    expect(fake.callsOf("pelkor_live_configured")).toHaveLength(1);
  });

  it("publishes a send-only clone within 960 x 544 and sets the server's answer", async () => {
    const h = await configuredPublisher(1920, 1080);
    expect(h.fake.intervals).toHaveLength(1);
    const call = await tickToPublish(h);
    const peer = h.fake.peers[0];
    expect(peer?.configuration).toEqual({ bundlePolicy: "max-bundle", iceServers: [] });
    const sent = peer?.transceivers[0];
    expect(sent?.track).toBe(h.track.clones[0]);
    expect(sent?.init.direction).toBe("sendonly");
    expect(sent?.init.sendEncodings).toEqual([
      { maxBitrate: 1_200_000, maxFramerate: 25, scaleResolutionDownBy: 2 },
    ]);
    expect(peer?.parameters[0]?.degradationPreference).toBe("maintain-resolution");
    // The whole description, with the gathered candidates.
    expect(call?.args).toEqual({
      device: "TSD-9651",
      sdp: expect.stringContaining("a=candidate:") as unknown,
    });
    call?.resolve(answer);
    await settle();
    expect(peer?.remote).toEqual({ type: "answer", sdp: answer.sdp });
  });

  it.each([
    [1920, 1080, 2],
    [1280, 720, 1280 / 960],
    [640, 480, 1],
  ])("scales %i x %i down by %d", (width, height, divisor) => {
    expect(scaleDivisor(width, height)).toBeCloseTo(divisor, 10);
  });

  it.each([
    [
      "a rejected publish",
      (c: { reject: (r: unknown) => void }) => c.reject("Live publisher unavailable"),
    ],
    ["no configuration any more", (c: { resolve: (v: unknown) => void }) => c.resolve(null)],
  ])("after %s tries again 3 s later on the monotonic clock", async (_, settleCall) => {
    const h = await configuredPublisher();
    const call = await tickToPublish(h);
    settleCall(call as never);
    await settle();
    expect(h.fake.peers[0]?.closed).toBe(true);
    expect(h.fake.callsOf("pelkor_live_close")).toEqual([]);
    h.fake.advance(2_999);
    h.publisher.tick();
    await settle();
    expect(h.fake.peers).toHaveLength(1);
    h.fake.advance(1);
    h.publisher.tick();
    await settle();
    expect(h.fake.peers).toHaveLength(2);
  });

  it("withdraws at once a publication that was overtaken while the server answered", async () => {
    const h = await configuredPublisher();
    const call = await tickToPublish(h);
    h.publisher.dispose();
    call?.resolve(answer);
    await settle();
    expect(h.fake.callsOf("pelkor_live_close").map((c) => c.args)).toEqual([
      { resource: answer.resource },
    ]);
    expect(h.fake.peers[0]?.remote).toBeNull();
  });

  it("cuts the ICE wait short when its attempt is stopped", async () => {
    const h = await configuredPublisher();
    h.fake.control.failPeer = false;
    h.publisher.tick();
    const peer = h.fake.peers[0];
    if (peer) peer.gatherAtOnce = false;
    await settle();
    h.allowed.value = false;
    h.publisher.tick();
    await settle();
    expect(h.fake.callsOf("pelkor_live_publish")).toEqual([]);
    expect(peer?.closed).toBe(true);
    // The attempt has ended: a new one may start once allowed and due.
    h.allowed.value = true;
    h.fake.advance(3_000);
    h.publisher.tick();
    await settle();
    expect(h.fake.peers).toHaveLength(2);
  });

  it("fails an attempt whose ICE gathering takes over 8 s", async () => {
    const h = await configuredPublisher();
    h.publisher.tick();
    const peer = h.fake.peers[0];
    if (peer) peer.gatherAtOnce = false;
    await settle();
    h.fake.advance(8_000);
    await settle();
    expect(peer?.closed).toBe(true);
    expect(h.fake.callsOf("pelkor_live_publish")).toEqual([]);
  });

  it.each([
    ["the peer cannot be created", "peer"],
    ["the track cannot be cloned", "clone"],
  ])("ends cleanly when %s and tries again 3 s later", async (_, fault) => {
    const h = await configuredPublisher();
    if (fault === "peer") h.fake.control.failPeer = true;
    else h.track.failClone = true;
    h.publisher.tick();
    await settle();
    for (const peer of h.fake.peers) expect(peer.closed).toBe(true);
    h.fake.control.failPeer = false;
    h.track.failClone = false;
    const before = h.fake.peers.length;
    h.fake.advance(2_999);
    h.publisher.tick();
    await settle();
    expect(h.fake.peers).toHaveLength(before);
    h.fake.advance(1);
    h.publisher.tick();
    await settle();
    expect(h.fake.peers).toHaveLength(before + 1);
  });

  it.each([
    ["the shown track changes", "track"],
    ["the connection fails", "failed"],
    ["permission is lost", "permission"],
  ])("stops and withdraws when %s", async (_, change) => {
    const h = await configuredPublisher();
    const call = await tickToPublish(h);
    call?.resolve(answer);
    await settle();
    const peer = h.fake.peers[0];
    if (change === "track") {
      const next = new FakeTrack();
      h.video.srcObject = { getVideoTracks: () => [next] };
      h.publisher.tick();
    } else if (change === "failed") {
      peer?.setConnectionState("failed");
    } else {
      h.allowed.value = false;
      h.publisher.tick();
    }
    await settle();
    expect(peer?.closed).toBe(true);
    expect(h.track.clones[0]?.stopped).toBe(true);
    expect(h.fake.callsOf("pelkor_live_close").map((c) => c.args)).toEqual([
      { resource: answer.resource },
    ]);
    // Withdrawn once, however often it is stopped again.
    h.publisher.stop();
    expect(h.fake.callsOf("pelkor_live_close")).toHaveLength(1);
  });

  it("hands telemetry over only while the publication is connected", async () => {
    const h = await configuredPublisher();
    const call = await tickToPublish(h);
    call?.resolve(answer);
    await settle();
    h.socket.receive("tessirod_telemetry", { tessirod_id: "TSD-9651", voltage: 12 });
    h.publisher.tick();
    expect(h.fake.callsOf("pelkor_live_telemetry")).toEqual([]);
    h.fake.peers[0]?.setConnectionState("connected");
    h.publisher.tick();
    expect(h.fake.callsOf("pelkor_live_telemetry").map((c) => c.args)).toEqual([
      {
        sample: {
          sourceId: answer.sourceId,
          sequence: 1,
          ageMs: 0,
          voltage: 12,
          current: null,
          temperature: null,
          charging: null,
        },
      },
    ]);
  });
});
