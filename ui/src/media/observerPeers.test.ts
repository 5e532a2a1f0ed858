import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { forgetLimitReports } from "../foundation/intakeLimits";
import {
  maxObserverCandidates,
  sourceTrackPollMs,
  sourceTrackWaitMs,
  watchIntervalMs,
} from "./observerPeers";
import {
  createObserverHarness,
  flushPromises,
  ObsStream,
  ObsTrack,
  testRobot,
} from "./observerTestSupport";
import {
  maxCandidateJsonLength,
  maxDescriptionLength,
  maxIceFieldLength,
  maxIceServers,
  maxIceServerUrls,
  maxSessionIdLength,
} from "./signalLimits";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const closeOf = (id: string) => ({ session_id: id });

describe("watching", () => {
  it("asks to watch once the grant allows it, and not again until it withdraws", () => {
    const h = createObserverHarness({ control: false, observe: false });
    vi.advanceTimersByTime(watchIntervalMs);
    expect(h.sent("observer:watch")).toHaveLength(0);
    h.grant.observe = true;
    vi.advanceTimersByTime(watchIntervalMs * 3);
    expect(h.sent("observer:watch")).toHaveLength(1);
    h.observers.close();
    expect(h.sent("observer:unwatch")).toHaveLength(1);
    h.observers.resume();
    expect(h.sent("observer:watch")).toHaveLength(1);
  });

  it("withdraws nothing it never asked for, and stops asking once disposed", () => {
    const h = createObserverHarness({ control: true, observe: false });
    h.observers.close();
    expect(h.sent("observer:unwatch")).toHaveLength(0);
    h.observers.dispose();
    h.grant.observe = true;
    vi.advanceTimersByTime(watchIntervalMs * 2);
    expect(h.sent("observer:watch")).toHaveLength(0);
    expect(h.socket.listenerCount("observer:session")).toBe(0);
  });
});

describe("new connections", () => {
  it.each([
    ["another robot", "viewer", { tessirod_id: "TSD-0001" }],
    ["an id that is no text", "viewer", { session_id: 7 }],
    ["ICE servers that are no list", "viewer", { ice_servers: "stun:x" }],
    ["an unknown role", "relay", {}],
  ])("ignores %s without a reply", (_name, role, patch) => {
    const h = createObserverHarness();
    expect(h.session(role, "obs-1", patch)).toBeUndefined();
    expect(h.socket.sent).toHaveLength(0);
  });

  it.each([
    ["viewer", { control: true, observe: false }, false],
    ["viewer", { control: false, observe: true }, true],
    ["source", { control: true, observe: false }, true],
    ["source", { control: false, observe: false }, false],
  ])("a %s connection with rights %j is accepted: %s", (role, rights, accepted) => {
    const h = createObserverHarness(rights);
    expect(h.session(role) !== undefined).toBe(accepted);
  });

  it("ignores a second connection with the same id and a fifth one", () => {
    const h = createObserverHarness();
    expect(h.session("viewer", "a")).toBeDefined();
    expect(h.session("viewer", "a")).toBeUndefined();
    for (const id of ["b", "c", "d"]) expect(h.session("viewer", id)).toBeDefined();
    expect(h.session("viewer", "e")).toBeUndefined();
    expect(h.peers).toHaveLength(4);
    expect(h.sent("observer:close")).toHaveLength(0);
  });

  it("uses the hub's ICE servers with one transport", () => {
    const h = createObserverHarness();
    const pc = h.session("viewer", "obs-1", {
      ice_servers: [{ urls: "turn:relay.test", username: "u", credential: "secret" }],
    });
    expect(pc?.configuration).toEqual({
      bundlePolicy: "max-bundle",
      iceServers: [{ urls: "turn:relay.test", username: "u", credential: "secret" }],
    });
  });

  it("sends local candidates as JSON text, and nothing for the end of gathering", () => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    pc?.fireCandidate("candidate:1 1 udp 1 127.0.0.1 5000 typ host");
    pc?.fireCandidate("");
    const sent = h.sent("observer:signal");
    expect(sent).toEqual([
      { session_id: "obs-1", type: "candidate", sdp: expect.any(String) as unknown },
    ]);
    expect(JSON.parse((sent[0] as { sdp: string }).sdp)).toEqual({
      candidate: "candidate:1 1 udp 1 127.0.0.1 5000 typ host",
      sdpMid: "0",
      sdpMLineIndex: 0,
    });
  });
});

describe("a failed set-up", () => {
  // The credentials of the hub's TURN servers must never reach a log.
  const secretServers = [{ urls: "turn:relay.test", username: "u", credential: "s3cr3t" }];

  it.each([
    ["the peer connection cannot be made", "viewer", { createFails: true }],
    ["the offer fails", "source", { offerFails: true }],
  ])("when %s tells the hub once and logs no ICE server", async (_name, role, behaviour) => {
    const spies = (["log", "info", "warn", "error", "debug"] as const).map((level) =>
      vi.spyOn(console, level),
    );
    const h = createObserverHarness({ control: true, observe: true });
    Object.assign(h.behaviour, behaviour);
    h.video.srcObject = new ObsStream([new ObsTrack("video")]);
    h.session(role, "obs-1", { ice_servers: secretServers });
    await flushPromises();
    vi.advanceTimersByTime(sourceTrackWaitMs * 2);
    await flushPromises();
    expect(h.sent("observer:close")).toEqual([closeOf("obs-1")]);
    for (const spy of spies) {
      expect(JSON.stringify(spy.mock.calls)).not.toContain("s3cr3t");
      spy.mockRestore();
    }
  });
});

describe("viewer", () => {
  it("shows only the video track, muted, and reports viewing once it plays", async () => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    const audio = pc?.fireTrack("audio");
    expect(audio?.stopped).toBe(true);
    const video = pc?.fireTrack("video");
    await flushPromises();
    expect((h.video.srcObject as ObsStream).getTracks()).toEqual([video]);
    expect(h.video.muted).toBe(true);
    expect(h.reports).toEqual([true]);
    expect(h.observers.viewing).toBe(true);
    video?.onmute?.();
    video?.onunmute?.();
    expect(h.reports).toEqual([true, false, true]);
  });

  it("answers the source's offer receiving video only", async () => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    if (pc === undefined) throw new Error("no peer");
    pc.remoteKinds = ["video", "audio"];
    h.signal("offer", "v=0\r\nsource\r\n");
    await flushPromises();
    expect(pc.transceivers.map((t) => [t.receiver.track?.kind, t.direction])).toEqual([
      [undefined, "recvonly"],
      ["video", "recvonly"],
      ["audio", "inactive"],
    ]);
    expect(h.sent("observer:signal")).toEqual([
      { session_id: "obs-1", type: "answer", sdp: "v=0\r\nanswer\r\n" },
    ]);
  });

  it(`holds ${maxObserverCandidates} candidates before the offer, in order, and drops the rest`, async () => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    for (let i = 0; i <= maxObserverCandidates; i += 1) {
      h.signal("candidate", JSON.stringify({ candidate: `c${i}`, sdpMLineIndex: 0 }));
    }
    expect(pc?.added).toHaveLength(0);
    h.signal("offer", "v=0\r\n");
    await flushPromises();
    expect(pc?.added.map((c) => c.candidate)).toEqual(
      Array.from({ length: maxObserverCandidates }, (_, i) => `c${i}`),
    );
    h.signal("candidate", JSON.stringify({ candidate: "late", sdpMLineIndex: 0 }));
    await flushPromises();
    expect(pc?.added.at(-1)?.candidate).toBe("late");
  });

  it("drops the connection with notice for a candidate that is no JSON", async () => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    h.signal("candidate", "candidate:1 1 udp");
    await flushPromises();
    expect(pc?.closed).toBe(true);
    expect(h.sent("observer:close")).toEqual([closeOf("obs-1")]);
  });

  it.each([
    ["the track ends", true],
    ["the hub closes it", false],
  ])("when %s lets go of the picture (notice: %s)", async (_name, notice) => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    const video = pc?.fireTrack("video");
    await flushPromises();
    if (notice) video?.onended?.();
    else h.socket.receive("observer:close", closeOf("obs-1"));
    expect(h.video.srcObject).toBeNull();
    expect(video?.stopped).toBe(true);
    expect(pc?.closed).toBe(true);
    expect(h.reports.at(-1)).toBe(false);
    expect(h.observers.viewing).toBe(false);
    expect(h.sent("observer:close")).toEqual(notice ? [closeOf("obs-1")] : []);
  });

  it("reports not viewing while disconnected and drops a failed connection", () => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    pc?.setConnectionState("disconnected");
    expect(h.reports).toEqual([false]);
    pc?.setConnectionState("failed");
    expect(h.sent("observer:close")).toEqual([closeOf("obs-1")]);
    pc?.setConnectionState("closed");
    expect(h.sent("observer:close")).toEqual([]);
  });
});

describe("source", () => {
  const shown = (h: ReturnType<typeof createObserverHarness>) => {
    const video = new ObsTrack("video");
    h.video.srcObject = new ObsStream([new ObsTrack("audio"), video]);
    return video;
  };

  it("offers a copy of the shown video and nothing of its audio", async () => {
    const h = createObserverHarness({ control: true, observe: false });
    const video = shown(h);
    const pc = h.session("source");
    await flushPromises();
    expect(pc?.transceivers.map((t) => [t.sent, t.direction])).toEqual([
      [video.clones[0], "sendonly"],
    ]);
    expect(h.sent("observer:signal")).toEqual([
      { session_id: "obs-1", type: "offer", sdp: "v=0\r\noffer\r\n" },
    ]);
    h.signal("answer", "v=0\r\nviewer\r\n");
    await flushPromises();
    expect(pc?.remoteDescription).toEqual({ type: "answer", sdp: "v=0\r\nviewer\r\n" });
    h.socket.receive("observer:close", closeOf("obs-1"));
    expect(video.clones[0]?.stopped).toBe(true);
    expect(video.stopped).toBe(false);
  });

  it("sends its offer when the video comes after 14 s", async () => {
    const h = createObserverHarness({ control: true, observe: false });
    h.session("source");
    vi.advanceTimersByTime(14_000);
    shown(h);
    vi.advanceTimersByTime(sourceTrackPollMs);
    await flushPromises();
    expect(h.sent("observer:signal").map((s) => (s as { type: string }).type)).toEqual(["offer"]);
    expect(h.sent("observer:close")).toEqual([]);
  });

  it("gives up after 15.2 s without video, telling the hub once", () => {
    const h = createObserverHarness({ control: true, observe: false });
    const pc = h.session("source");
    vi.advanceTimersByTime(sourceTrackWaitMs);
    expect(h.sent("observer:close")).toEqual([]);
    vi.advanceTimersByTime(sourceTrackPollMs);
    expect(h.sent("observer:close")).toEqual([closeOf("obs-1")]);
    expect(pc?.closed).toBe(true);
    vi.advanceTimersByTime(sourceTrackWaitMs);
    expect(h.sent("observer:close")).toEqual([]);
  });

  it("ignores an offer sent to a source and an answer sent to a viewer", async () => {
    const h = createObserverHarness({ control: true, observe: true });
    const source = h.session("source", "s");
    const viewer = h.session("viewer", "v");
    h.signal("offer", "v=0\r\n", "s");
    h.signal("answer", "v=0\r\n", "v");
    await flushPromises();
    expect(source?.remoteDescription).toBeNull();
    expect(viewer?.remoteDescription).toBeNull();
  });

  it("sends nothing more once the grant no longer passes its signals", async () => {
    const h = createObserverHarness({ control: true, observe: false });
    shown(h);
    const pc = h.session("source");
    h.grant.control = false;
    await flushPromises();
    expect(h.sent("observer:signal")).toEqual([]);
    pc?.fireCandidate("candidate:1");
    expect(h.sent("observer:signal")).toEqual([]);
  });
});

it("closing ends every connection with notice and withdraws the watch", () => {
  const h = createObserverHarness({ control: true, observe: true });
  vi.advanceTimersByTime(watchIntervalMs);
  const viewer = h.session("viewer", "v");
  const source = h.session("source", "s");
  h.observers.close();
  expect(viewer?.closed && source?.closed).toBe(true);
  expect(h.sent("observer:close")).toEqual([closeOf("v"), closeOf("s")]);
  expect(h.sent("observer:unwatch")).toHaveLength(1);
  expect(testRobot).toBeTypeOf("string");
});

describe("hub input past its limits", () => {
  const candidateJson = (length: number) => {
    const json = JSON.stringify({
      candidate: "candidate:1 1 udp 1 127.0.0.1 5000 typ host",
      sdpMid: "",
    });
    return JSON.stringify({
      candidate: "candidate:1 1 udp 1 127.0.0.1 5000 typ host",
      sdpMid: "m".repeat(length - json.length),
    });
  };

  beforeEach(() => forgetLimitReports());

  it.each([
    ["a candidate at its limit", "candidate", candidateJson(maxCandidateJsonLength), false],
    ["a candidate one past it", "candidate", candidateJson(maxCandidateJsonLength + 1), true],
    ["an offer at its limit", "offer", "v=0\r\n".padEnd(maxDescriptionLength, "a"), false],
    ["an offer one past it", "offer", "v=0\r\n".padEnd(maxDescriptionLength + 1, "a"), true],
    [
      "another type one past it",
      "pranswer",
      "v=0\r\n".padEnd(maxDescriptionLength + 1, "a"),
      false,
    ],
  ])("%s: dropped with notice %s", async (_name, type, sdp, dropped) => {
    const h = createObserverHarness();
    const pc = h.session("viewer");
    if (dropped) expectConsole("warn", "observation signal");
    h.signal(type, sdp);
    await flushPromises();
    expect(pc?.closed).toBe(dropped);
    expect(h.sent("observer:close")).toEqual(dropped ? [closeOf("obs-1")] : []);
  });

  it("ignores a connection whose id is past its limit", () => {
    const h = createObserverHarness();
    expectConsole("warn", "media session id");
    expect(h.session("viewer", "o".repeat(maxSessionIdLength + 1))).toBeUndefined();
    expect(h.session("viewer", "o".repeat(maxSessionIdLength))).toBeDefined();
  });

  it("takes at most 16 ICE servers, and none whose fields are past their limits", () => {
    const h = createObserverHarness();
    expectConsole("warn", "ICE server list");
    expectConsole("warn", "ICE server (limit");
    const long = "x".repeat(maxIceFieldLength + 1);
    const pc = h.session("viewer", "obs-1", {
      ice_servers: [
        { urls: `turn:${long}` },
        { urls: Array.from({ length: maxIceServerUrls + 1 }, (_, i) => `stun:s${i}.test`) },
        { urls: "turn:relay.test", username: "u", credential: long },
        ...Array.from({ length: 40 }, (_, i) => ({ urls: `stun:s${i}.test` })),
      ],
    });
    expect(pc?.configuration.iceServers).toEqual(
      Array.from({ length: maxIceServers - 3 }, (_, i) => ({ urls: `stun:s${i}.test` })),
    );
  });
});
