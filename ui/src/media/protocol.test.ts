import { describe, expect, it } from "vitest";
import {
  chooseProfile,
  h264Codecs,
  isUsableAudio,
  pcmaCodecs,
  readSessionOffer,
  remoteCandidateInit,
  iceServer,
  rtcConfiguration,
  supportedProfiles,
} from "./protocol";
import { usableAudio } from "./testSupport";

describe("capabilities", () => {
  it.each([
    ["the usable description", {}, true],
    ["another codec", { codec: "opus" }, false],
    ["another rate", { sample_rate: 16000 }, false],
    ["stereo", { channels: 2 }, false],
    ["no sending", { send: false }, false],
    ["no receiving", { receive: false }, false],
    ["unsupported", { supported: false }, false],
    ["a reason", { reason: "speaker busy" }, false],
    ["a reason that is no text", { reason: null }, false],
    ["a rate as text", { sample_rate: "8000" }, false],
  ])("audio with %s is usable: %s", (_name, change, usable) => {
    expect(isUsableAudio({ ...usableAudio, ...change })).toBe(usable);
  });

  it.each([null, "pcma", [usableAudio]])("audio %j is not usable", (audio) => {
    expect(isUsableAudio(audio)).toBe(false);
  });

  it("keeps the ids marked supported, in the robot's order", () => {
    const entries = [
      { id: "1080p30", supported: true },
      { id: "720p30", supported: false },
      { id: "544p25", supported: "yes" },
      { id: 7, supported: true },
      null,
      { id: "360p15", supported: true },
    ];
    expect(supportedProfiles(entries)).toEqual(["1080p30", "360p15"]);
    expect(supportedProfiles("720p30")).toEqual([]);
  });

  it.each([
    ["720p30", ["544p25", "720p30", "1080p30"], "720p30"],
    ["720p30", ["1080p30", "544p25"], "544p25"],
    ["720p30", ["1080p30"], "1080p30"],
    ["1080p30", ["720p30", "1080p30"], "1080p30"],
    ["720p30", ["360p15"], null],
    ["720p30", [], null],
  ])("wanted %s with %j asks for %s", (wanted, supported, expected) => {
    expect(chooseProfile(wanted, supported)).toBe(expected);
  });
});

describe("session payloads", () => {
  const good = {
    tessirod_id: "TSD-1",
    protocol: "webrtc-av-v2",
    profile: "720p30",
    session_id: "s1",
    ice_servers: [{ urls: "stun:127.0.0.1:3478" }],
  };

  it.each([
    ["another robot", { tessirod_id: "TSD-2" }],
    ["another protocol", { protocol: "webrtc-av-v1" }],
    ["another profile", { profile: "1080p30" }],
    ["a numeric session id", { session_id: 4 }],
  ])("ignores a session for %s", (_name, change) => {
    expect(readSessionOffer({ ...good, ...change }, "TSD-1", "720p30")).toBeNull();
  });

  it("configures one transport and the hub's servers only when they are a list", () => {
    const session = readSessionOffer(good, "TSD-1", "720p30");
    expect(session).not.toBeNull();
    expect(rtcConfiguration(session!)).toEqual({
      bundlePolicy: "max-bundle",
      iceServers: [{ urls: "stun:127.0.0.1:3478" }],
    });
    expect(rtcConfiguration({ ...session!, ice_servers: "stun:x" })).toEqual({
      bundlePolicy: "max-bundle",
    });
  });

  const turn = { urls: ["turn:127.0.0.1:3478"], username: "op", credential: "secret" };
  it.each<[string, unknown, RTCIceServer | null]>([
    ["a STUN address", { urls: "stun:127.0.0.1:3478" }, { urls: "stun:127.0.0.1:3478" }],
    ["a TURN entry with its login", turn, turn],
    ["an entry with fields beyond the three", { ...turn, extra: { deep: 1 } }, turn],
    ["a null user name", { ...turn, username: null }, null],
    ["a numeric credential", { ...turn, credential: 7 }, null],
    ["no address", { username: "op" }, null],
    ["a numeric address", { urls: 3478 }, null],
    ["an empty address list", { urls: [] }, null],
    ["an address list with a non-text", { urls: ["stun:a", null] }, null],
    ["a text instead of an entry", "stun:a", null],
    ["a list instead of an entry", [{ urls: "stun:a" }], null],
    ["null", null, null],
  ])("takes %s as %j", (_name, entry, expected) => {
    expect(iceServer(entry)).toEqual(expected);
  });

  it("keeps the well-formed servers of a list with a bad entry", () => {
    const session = readSessionOffer(
      { ...good, ice_servers: [{ urls: "stun:a" }, { ...turn, username: null }, turn] },
      "TSD-1",
      "720p30",
    );
    expect(rtcConfiguration(session!).iceServers).toEqual([{ urls: "stun:a" }, turn]);
  });
});

describe("codecs", () => {
  it("prefers every H.264 entry whatever the case of its type", () => {
    const codecs = [
      { mimeType: "video/VP8", clockRate: 90000 },
      { mimeType: "video/H264", clockRate: 90000, sdpFmtpLine: "a" },
      { mimeType: "video/h264", clockRate: 90000, sdpFmtpLine: "b" },
    ];
    expect(h264Codecs(codecs).map((codec) => codec.sdpFmtpLine)).toEqual(["a", "b"]);
  });

  it.each([
    [{ mimeType: "audio/PCMA", clockRate: 8000 }, true],
    [{ mimeType: "audio/pcma", clockRate: 8000, channels: 1 }, true],
    [{ mimeType: "audio/PCMA", clockRate: 8000, channels: 2 }, false],
    [{ mimeType: "audio/PCMA", clockRate: 16000 }, false],
    [{ mimeType: "audio/PCMU", clockRate: 8000 }, false],
  ])("takes %j as PCMA/8000/mono: %s", (codec, taken) => {
    expect(pcmaCodecs([codec])).toHaveLength(taken ? 1 : 0);
  });
});

describe("remote candidates", () => {
  it.each([
    [
      "a=candidate:1 1 udp 1 127.0.0.1 5000 typ host",
      "candidate:1 1 udp 1 127.0.0.1 5000 typ host",
    ],
    ["candidate:1 1 udp 1 127.0.0.1 5000 typ host", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"],
  ])("adds %j on the first media line", (line, candidate) => {
    expect(remoteCandidateInit(line)).toEqual({ candidate, sdpMLineIndex: 0 });
  });

  it("turns end-of-candidates into the end marker", () => {
    expect(remoteCandidateInit("end-of-candidates")).toEqual({ candidate: "" });
  });
});
