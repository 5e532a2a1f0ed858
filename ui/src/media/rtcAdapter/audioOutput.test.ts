import { describe, expect, it } from "vitest";
import { hearAudio, registerAudioOutput } from "./audioOutput";

/** A media element whose play state, muting and volume the test sets. */
function element({ paused = false, muted = false, volume = 1 } = {}) {
  const media = document.createElement("video");
  Object.defineProperty(media, "paused", { configurable: true, get: () => paused });
  const set = (next: { paused?: boolean; muted?: boolean; volume?: number }, event: string) => {
    paused = next.paused ?? paused;
    media.muted = next.muted ?? media.muted;
    media.volume = next.volume ?? media.volume;
    media.dispatchEvent(new Event(event));
  };
  media.muted = muted;
  media.volume = volume;
  return { media, set };
}

/** A stream holding `track`s, as far as the output reads one. */
const streamOf = (...tracks: MediaStreamTrack[]) =>
  ({ getAudioTracks: () => tracks }) as unknown as MediaStream;

function received() {
  const track = { kind: "audio" } as MediaStreamTrack;
  const levels: number[] = [];
  const forget = registerAudioOutput(track, (level) => levels.push(level));
  return { track, levels, last: () => levels.at(-1), forget };
}

describe("received audio out loud", () => {
  it.each([
    ["playing unmuted", {}, 1],
    ["playing at half volume", { volume: 0.5 }, 0.5],
    ["muted", { muted: true }, 0],
    ["paused", { paused: true }, 0],
  ])("is as loud as an element %s asks", (_, state, level) => {
    const audio = received();
    hearAudio(element(state).media, streamOf(audio.track));
    expect(audio.last()).toBe(level);
  });

  it("is silent until an element plays the track", () => {
    const audio = received();
    expect(audio.levels).toEqual([0]);
    hearAudio(element().media, streamOf());
    expect(audio.levels).toEqual([0]);
  });

  it("follows the element's muting, volume and play state", () => {
    const audio = received();
    const { media, set } = element({ muted: true });
    hearAudio(media, streamOf(audio.track));
    expect(audio.last()).toBe(0);
    set({ muted: false }, "volumechange");
    expect(audio.last()).toBe(1);
    set({ volume: 0.25 }, "volumechange");
    expect(audio.last()).toBe(0.25);
    set({ paused: true }, "pause");
    expect(audio.last()).toBe(0);
    set({ paused: false }, "play");
    expect(audio.last()).toBe(0.25);
  });

  it("is as loud as the loudest of several elements and lets go of one given another stream", () => {
    const audio = received();
    const quiet = element({ volume: 0.2 });
    const loud = element({ volume: 0.8 });
    hearAudio(quiet.media, streamOf(audio.track));
    hearAudio(loud.media, streamOf(audio.track));
    expect(audio.last()).toBe(0.8);
    hearAudio(loud.media, null);
    expect(audio.last()).toBe(0.2);
    // The element no longer holds the track: its changes no longer count.
    loud.set({ volume: 1 }, "volumechange");
    expect(audio.last()).toBe(0.2);
  });

  it("is silent once its track has ended", () => {
    const audio = received();
    const { media, set } = element();
    hearAudio(media, streamOf(audio.track));
    expect(audio.last()).toBe(1);
    audio.forget();
    expect(audio.last()).toBe(0);
    set({ volume: 0.5 }, "volumechange");
    expect(audio.last()).toBe(0);
  });
});
