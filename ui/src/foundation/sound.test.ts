import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BufferedSound,
  CueContextKeeper,
  cueIdleMs,
  SoundService,
  soundServiceFiles,
  type SoundElement,
} from "./sound";

class FakeAudio implements SoundElement {
  loop = false;
  volume = 1;
  currentTime = 0;
  /** The position each play started from. */
  readonly starts: number[] = [];
  pauses = 0;
  refusal: Error | null = null;

  constructor(readonly src: string) {}

  play(): Promise<void> {
    this.starts.push(this.currentTime);
    // A playing element moves on; a restart must rewind it first.
    this.currentTime = 0.3;
    return this.refusal === null ? Promise.resolve() : Promise.reject(this.refusal);
  }

  pause(): void {
    this.pauses += 1;
  }
}

const publicDir = join(dirname(fileURLToPath(import.meta.url)), "../../public");

const file = (name: string) => `/assets/sound/${name}`;
const interfaceSounds = ["click.wav", "hover.wav", "unhover.wav"].map(file);
const terminalSounds = ["wap1.wav", "wap2.wav", "wap4.wav", "wap5.wav", "wap7.wav"].map(file);
const music = file("phone.mp3");

function fixture() {
  const audio = new Map<string, FakeAudio>();
  const target = new EventTarget();
  const service = new SoundService({
    createAudio: (src) => {
      const element = new FakeAudio(src);
      audio.set(src, element);
      return element;
    },
    interactionTarget: target,
  });
  const element = (src: string) => {
    const found = audio.get(src);
    if (found === undefined) throw new Error(`no element for ${src}`);
    return found;
  };
  const played = () => [...audio.values()].filter((a) => a.starts.length > 0).map((a) => a.src);
  return { service, target, audio, element, played };
}

type Fixture = ReturnType<typeof fixture>;

const cues: [keyof SoundService & `play${string}`, string][] = [
  ["playClick", "click.wav"],
  ["playHover", "hover.wav"],
  ["playUnhover", "unhover.wav"],
  ["playUpgrade", "click.wav"],
  ["playWarning", "unhover.wav"],
  ["playCalvornNavigate", "wap1.wav"],
  ["playCalvornSelect", "wap2.wav"],
  ["playCalvornBack", "wap4.wav"],
  ["playCalvornToggle", "wap5.wav"],
  ["playCalvornError", "wap7.wav"],
];

describe("SoundService at creation", () => {
  it("holds one element per sound at the default volumes, the music looping", () => {
    const { audio, element } = fixture();
    expect([...audio.keys()].sort()).toEqual([...interfaceSounds, ...terminalSounds, music].sort());
    for (const src of interfaceSounds) expect(element(src).volume).toBe(1);
    for (const src of terminalSounds) expect(element(src).volume).toBe(0.8);
    expect(element(music).volume).toBe(0.5);
    expect(element(music).loop).toBe(true);
    expect(element(music).starts).toEqual([]);
  });

  it("plays only files that the page ships", () => {
    expect(soundServiceFiles).toHaveLength(9);
    for (const src of soundServiceFiles) {
      expect(existsSync(join(publicDir, src)), src).toBe(true);
    }
  });

  it("ships the music without an ID3 tag", () => {
    // With a tag the desktop window's media player builds an ID3 demuxer
    // into the music's pipeline, and tearing that down when the page reloads
    // can deadlock the page. The file must open on an MPEG audio frame.
    const music = soundServiceFiles.find((src) => src.endsWith(".mp3"));
    const head = readFileSync(join(publicDir, music ?? "")).subarray(0, 2);
    expect(head[0]).toBe(0xff);
    expect((head[1] ?? 0) & 0xe0).toBe(0xe0);
  });
});

describe("SoundService cues", () => {
  let f: Fixture;
  beforeEach(() => {
    f = fixture();
  });

  it.each(cues)("%s plays %s from its start", (cue, name) => {
    f.element(file(name)).currentTime = 2;
    f.service[cue]();
    expect(f.played()).toEqual([file(name)]);
    expect(f.element(file(name)).starts).toEqual([0]);
  });

  it("restarts a cue that is still playing instead of adding another", () => {
    f.service.playHover();
    f.service.playHover();
    expect(f.element(file("hover.wav")).starts).toEqual([0, 0]);
    expect(f.played()).toEqual([file("hover.wav")]);
  });

  it.each(cues)("with the effects off, %s plays nothing", (cue) => {
    f.service.sfxEnabled = false;
    f.service[cue]();
    expect(f.played()).toEqual([]);
  });

  it("with the effects off, the music still plays", () => {
    f.service.sfxEnabled = false;
    f.service.startBgMusic();
    expect(f.played()).toEqual([music]);
  });
});

describe("SoundService volumes", () => {
  it("sets the effects volume at once, the terminal cues at 0.8 of it", () => {
    const f = fixture();
    f.service.sfxVolume = 0.5;
    for (const src of interfaceSounds) expect(f.element(src).volume).toBe(0.5);
    for (const src of terminalSounds) expect(f.element(src).volume).toBe(0.4);
    expect(f.element(music).volume).toBe(0.5);
  });

  it.each([
    [0.25, 0.25],
    [2, 1],
    [-0.5, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    ["loud" as unknown as number, 0],
  ])("clamps %s to %s", (value, expected) => {
    const f = fixture();
    f.service.musicVolume = value;
    f.service.sfxVolume = value;
    expect(f.service.musicVolume).toBe(expected);
    expect(f.element(music).volume).toBe(expected);
    expect(f.service.sfxVolume).toBe(expected);
    expect(f.element(file("click.wav")).volume).toBe(expected);
    expect(f.element(file("wap1.wav")).volume).toBeCloseTo(expected * 0.8, 12);
  });
});

describe("SoundService music", () => {
  it("starts with the first click and then stops listening", () => {
    const f = fixture();
    f.target.dispatchEvent(new Event("click"));
    expect(f.element(music).starts).toHaveLength(1);
    f.target.dispatchEvent(new Event("click"));
    f.target.dispatchEvent(new Event("keydown"));
    expect(f.element(music).starts).toHaveLength(1);
  });

  it("starts with the first key press too", () => {
    const f = fixture();
    f.target.dispatchEvent(new Event("keydown"));
    expect(f.element(music).starts).toHaveLength(1);
  });

  it("switched off, waits through interactions and starts at once when switched on", () => {
    const f = fixture();
    f.service.musicEnabled = false;
    expect(f.element(music).pauses).toBe(1);
    f.target.dispatchEvent(new Event("click"));
    f.target.dispatchEvent(new Event("keydown"));
    f.service.startBgMusic();
    expect(f.element(music).starts).toEqual([]);
    f.service.musicEnabled = true;
    expect(f.element(music).starts).toHaveLength(1);
  });

  it("changes nothing when the switch is written with its own value", () => {
    const f = fixture();
    f.service.musicEnabled = true;
    expect(f.element(music).starts).toEqual([]);
    expect(f.element(music).pauses).toBe(0);
  });

  it("pauses without rewinding, so it resumes where it stood", () => {
    const f = fixture();
    f.service.startBgMusic();
    f.service.stopBgMusic();
    f.service.startBgMusic();
    expect(f.element(music).starts).toEqual([0, 0.3]);
  });
});

describe("SoundService refusals", () => {
  it("logs a refused cue and goes on", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const f = fixture();
    const refusal = new DOMException("play() needs a user gesture", "NotAllowedError");
    f.element(file("click.wav")).refusal = refusal;
    f.service.playClick();
    f.service.playHover();
    await Promise.resolve();
    expect(info).toHaveBeenCalledWith("Audio playback blocked:", refusal);
    expect(f.played()).toEqual([file("click.wav"), file("hover.wav")]);
  });

  it("logs refused music as blocked autoplay", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const f = fixture();
    const refusal = new DOMException("play() needs a user gesture", "NotAllowedError");
    f.element(music).refusal = refusal;
    f.service.startBgMusic();
    await Promise.resolve();
    expect(info).toHaveBeenCalledWith("Autoplay blocked:", refusal);
  });

  it("logs an element that throws instead of refusing", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const f = fixture();
    const failure = new Error("media engine gone");
    f.element(file("hover.wav")).play = () => {
      throw failure;
    };
    expect(() => f.service.playHover()).not.toThrow();
    expect(info).toHaveBeenCalledWith("Audio playback blocked:", failure);
  });
});

describe("SoundService without audio", () => {
  it("keeps its settings and plays nothing", () => {
    const service = new SoundService({ createAudio: null, interactionTarget: null });
    service.sfxVolume = 0.3;
    service.musicEnabled = false;
    service.musicEnabled = true;
    for (const [cue] of cues) service[cue]();
    service.startBgMusic();
    service.stopBgMusic();
    expect(service.sfxVolume).toBe(0.3);
    expect(service.musicEnabled).toBe(true);
  });
});

describe("BufferedSound", () => {
  /** A Web Audio context that records what is started, stopped and how loud. */
  function fakeContext() {
    const events: string[] = [];
    const gain = { gain: { value: -1 }, connect: vi.fn() };
    let made = 0;
    // Each byte of the file decodes to a second of sound.
    const decodeAudioData = vi.fn((bytes: ArrayBuffer) =>
      Promise.resolve({ duration: bytes.byteLength }),
    );
    const sources: { onended: (() => void) | null }[] = [];
    const context = {
      state: "running",
      currentTime: 0,
      destination: {},
      decodeAudioData,
      createGain: () => gain,
      createBufferSource: () => {
        const id = ++made;
        const source = {
          buffer: null as unknown,
          loop: false,
          onended: null as (() => void) | null,
          connect: vi.fn(),
          disconnect: vi.fn(),
          start: (_when: number, offset: number) =>
            events.push(offset > 0 ? `start ${id} at ${offset}` : `start ${id}`),
          stop: () => events.push(`stop ${id}`),
        };
        sources.push(source);
        return source;
      },
    };
    return { context, decodeAudioData, events, gain, sources };
  }

  it("decodes once, restarts on every play and plays at the volume set", async () => {
    const { context, decodeAudioData, events, gain } = fakeContext();
    const load = vi.fn(() => Promise.resolve(new Response("RIFF")));
    const sound = new BufferedSound(
      file("hover.wav"),
      () => context as unknown as AudioContext,
      load,
    );
    sound.volume = 0.4;
    await sound.play();
    await sound.play();
    sound.pause();
    expect(load).toHaveBeenCalledTimes(1);
    expect(decodeAudioData).toHaveBeenCalledTimes(1);
    expect(events).toEqual(["start 1", "stop 1", "start 2", "stop 2"]);
    expect(gain.gain.value).toBe(0.4);
    sound.volume = 0.1;
    expect(gain.gain.value).toBe(0.1);
  });

  it("refuses to play a file that did not load", async () => {
    const { context, events } = fakeContext();
    const sound = new BufferedSound(
      file("click.wav"),
      () => context as unknown as AudioContext,
      () => Promise.resolve(new Response("gone", { status: 404 })),
    );
    await expect(sound.play()).rejects.toThrow("404");
    expect(events).toEqual([]);
  });

  it("plays the looping music on from where a pause left it, as its element would", async () => {
    const { context, events, sources } = fakeContext();
    // Sixteen seconds of music.
    const load = () => Promise.resolve(new Response("x".repeat(16)));
    const sound = new BufferedSound(music, () => context as unknown as AudioContext, load);
    sound.loop = true;
    context.currentTime = 100;
    await sound.play();
    context.currentTime = 105;
    expect(sound.currentTime).toBe(5);
    // Played again while it plays, it goes on from there.
    await sound.play();
    context.currentTime = 121;
    // Around the loop's end and on.
    expect(sound.currentTime).toBe(5);
    sound.pause();
    context.currentTime = 200;
    expect(sound.currentTime).toBe(5);
    await sound.play();
    expect(events).toEqual(["start 1", "stop 1", "start 2 at 5", "stop 2", "start 3 at 5"]);
    // A sound that played to its end starts over.
    sound.loop = false;
    sound.currentTime = 0;
    await sound.play();
    context.currentTime = 210;
    sources.at(-1)!.onended?.();
    expect(sound.currentTime).toBe(0);
  });
});

describe("CueContextKeeper with BufferedSound", () => {
  /** A context that records its own suspends and resumes among the cues' starts and ends. */
  function liveContext() {
    const events: string[] = [];
    const sources: { onended: (() => void) | null }[] = [];
    const context = {
      state: "running" as AudioContextState,
      destination: {},
      decodeAudioData: () => Promise.resolve({}),
      createGain: () => ({ gain: { value: 1 }, connect: () => undefined }),
      createBufferSource: () => {
        const source = {
          buffer: null as unknown,
          loop: false,
          onended: null as (() => void) | null,
          connect: () => undefined,
          disconnect: () => undefined,
          start: () => events.push("start"),
          // A stopped source reports its end later, as the engine's does.
          stop: () => queueMicrotask(() => source.onended?.()),
        };
        sources.push(source);
        return source;
      },
      suspend: () => {
        events.push("suspend");
        context.state = "suspended";
        return Promise.resolve();
      },
      resume: () => {
        events.push("resume");
        context.state = "running";
        return Promise.resolve();
      },
    };
    const keeper = new CueContextKeeper(() => context as unknown as AudioContext);
    const cue = (name: string) =>
      new BufferedSound(
        file(name),
        () => context as unknown as AudioContext,
        () => Promise.resolve(new Response("RIFF")),
        keeper,
      );
    const end = (index: number) => sources[index]?.onended?.();
    return { events, cue, end };
  }

  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("suspends the context a while after the last cue ends, and resumes it before the next starts", async () => {
    const { events, cue, end } = liveContext();
    const click = cue("click.wav");
    await click.play();
    vi.advanceTimersByTime(cueIdleMs * 3);
    expect(events).toEqual(["start"]);
    end(0);
    vi.advanceTimersByTime(cueIdleMs - 1);
    expect(events).toEqual(["start"]);
    vi.advanceTimersByTime(1);
    expect(events).toEqual(["start", "suspend"]);
    await click.play();
    expect(events).toEqual(["start", "suspend", "resume", "start"]);
  });

  it("keeps the context running while any cue plays or another follows within the wait", async () => {
    const { events, cue, end } = liveContext();
    const hover = cue("hover.wav");
    const click = cue("click.wav");
    await hover.play();
    await click.play();
    end(0);
    vi.advanceTimersByTime(cueIdleMs * 2);
    expect(events).toEqual(["start", "start"]);
    end(1);
    vi.advanceTimersByTime(cueIdleMs / 2);
    // A restart stops the playing cue, whose end comes after the new start.
    await hover.play();
    await hover.play();
    await Promise.resolve();
    vi.advanceTimersByTime(cueIdleMs * 2);
    expect(events).toEqual(["start", "start", "start", "start"]);
    end(3);
    vi.advanceTimersByTime(cueIdleMs);
    expect(events.at(-1)).toBe("suspend");
  });

  it("lets the context go when a cue fails to load", async () => {
    const { events } = liveContext();
    const context = { state: "running", suspend: vi.fn(() => Promise.resolve()) };
    const keeper = new CueContextKeeper(() => context as unknown as AudioContext);
    const broken = new BufferedSound(
      file("click.wav"),
      () => context as unknown as AudioContext,
      () => Promise.resolve(new Response("gone", { status: 404 })),
      keeper,
    );
    await expect(broken.play()).rejects.toThrow("404");
    vi.advanceTimersByTime(cueIdleMs);
    expect(context.suspend).toHaveBeenCalledTimes(1);
    expect(events).toEqual([]);
  });
});
