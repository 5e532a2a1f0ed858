// @vitest-environment node
import { describe, expect, it } from "vitest";
import { mediaStatusText } from "./mediaStatus";
import { avStatus } from "./protocol";

const state = (status: string, profileError: string | null = null, profile = "720p30") => ({
  status,
  profileError,
  profile,
});

describe("mediaStatusText", () => {
  it.each([
    [state(avStatus.videoConnected, "1080p30 unavailable: failed"), "VIDEO // 1080P30 UNAVAILABLE"],
    [state(avStatus.videoConnected, null, "1080p30"), "VIDEO // 1080P30 CONNECTED"],
    [state(avStatus.disconnected), "MEDIA // DISCONNECTED"],
    [state(`${avStatus.disconnected}: permission_lost`), "MEDIA // DISCONNECTED"],
    [state(avStatus.iceLost), "MEDIA // LOST // CHECK ICE/TURN"],
    [state(avStatus.connecting), "MEDIA // CONNECTING"],
    [state(avStatus.reconnecting), "MEDIA // RECONNECTING"],
    [state(`${avStatus.speakerUnavailable}: refused`), "AUDIO // ROBOT SPEAKER UNAVAILABLE"],
    [state(avStatus.robotAudioConnected), "AUDIO // ROBOT MIC ON"],
    [state(avStatus.microphoneMuted), "AUDIO // ROBOT MIC MUTED"],
    [state(avStatus.robotAudioBlocked), "AUDIO // ROBOT MIC BLOCKED // PRESS MIC"],
    [state(avStatus.robotAudioUnavailable), "AUDIO // ROBOT MIC UNAVAILABLE"],
    [state(avStatus.volumeNotConfirmed), "AUDIO // VOLUME NOT CONFIRMED"],
    [state("Operator observation connected"), "VIDEO // OBSERVATION CONNECTED"],
    [state("Waiting for renter video"), "VIDEO // WAITING FOR RENTER"],
    [state(avStatus.h264Unavailable), "H.264 IS UNAVAILABLE"],
    [state("Something odd: constructor"), "SOMETHING ODD: CONSTRUCTOR"],
    [state("toString"), "TOSTRING"],
  ])("%j reads %s", (input, line) => {
    expect(mediaStatusText(input)).toBe(line);
  });
});
