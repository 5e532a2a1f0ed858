// The page's one player of interface sounds and background music. Each sound
// has one audio element, created once, so a cue repeated quickly cuts itself
// off instead of piling up, while different cues may overlap.

import { inShell } from "../bridge";

/** The part of an audio element the service uses; tests pass their own. */
export interface SoundElement {
  loop: boolean;
  volume: number;
  currentTime: number;
  play(): Promise<void> | void;
  pause(): void;
}

/** Where the first click or key press is awaited; the window in a page. */
export type InteractionTarget = Pick<EventTarget, "addEventListener" | "removeEventListener">;

export interface SoundServiceOptions {
  /** Creates the element of one sound file; without it (outside a page) nothing plays. */
  createAudio?: ((src: string) => SoundElement) | null;
  interactionTarget?: InteractionTarget | null;
}

const soundFolder = "/assets/sound/";

// The interface cues play at the effects volume.
const interfaceFiles = { click: "click.wav", hover: "hover.wav", unhover: "unhover.wav" } as const;

// The proximity terminal's cues are louder by design than the rest of the
// interface, so they are played at 0.8 of the effects volume to sit level.
const terminalFiles = {
  navigate: "wap1.wav",
  select: "wap2.wav",
  back: "wap4.wav",
  toggle: "wap5.wav",
  error: "wap7.wav",
} as const;
const terminalVolumeFactor = 0.8;

const musicFile = "phone.mp3";

type InterfaceCue = keyof typeof interfaceFiles;
type TerminalCue = keyof typeof terminalFiles;

/** Every file under the sound folder that the service plays. */
export const soundServiceFiles: readonly string[] = [
  ...Object.values(interfaceFiles),
  ...Object.values(terminalFiles),
  musicFile,
].map((file) => soundFolder + file);

function clampVolume(value: number): number {
  // A volume outside 0 to 1 makes the element throw; NaN would too.
  if (typeof value !== "number" || !Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

function defaultCreateAudio(): ((src: string) => SoundElement) | null {
  if (typeof window === "undefined" || typeof Audio === "undefined") return null;
  if (inShell()) {
    // Every sound plays through Web Audio in the desktop window. Its media
    // player drops most of a cue shorter than its output's start-up (the
    // interface cues last 60 to 140 ms), whereas Web Audio's one output
    // stream stays open. And a media element can hang the whole page for
    // good when the page goes away (a reload) while its player sets up: the
    // page's thread waits for the player's streaming thread, which waits for
    // the page's thread. The music, 16 s of MP3, decodes to under 3 MB.
    let context: AudioContext | null = null;
    const shared = () => (context ??= new AudioContext());
    const keeper = new CueContextKeeper(() => context);
    return (src) => new BufferedSound(src, shared, (url) => fetch(url), keeper);
  }
  return (src) => {
    const audio = new Audio(src);
    // Loaded up front so the first cue plays without a delay.
    audio.preload = "auto";
    return audio;
  };
}

/** The answer for one sound file, or a failure naming the file when it is not there. */
async function loadFile(load: (url: string) => Promise<Response>, src: string): Promise<Response> {
  const response = await load(src);
  if (!response.ok) throw new Error(`${src}: ${response.status}`);
  return response;
}

/** How long the cues' audio context keeps running after the last cue has ended. */
export const cueIdleMs = 5000;

/**
 * Lets the interface cues' shared audio context run only while a cue plays
 * and for `idleMs` after the last one has ended, then suspends it: a running
 * context renders silence without end, which on the desktop window cost a
 * tenth of a core on every screen after the first click. The next cue
 * resumes it before it starts.
 */
export class CueContextKeeper {
  private holds = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly context: () => AudioContext | null,
    private readonly idleMs = cueIdleMs,
  ) {}

  /** A cue is about to play: the context stays up until it is released. */
  hold(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.holds += 1;
  }

  /** A cue has ended, or never started. */
  release(): void {
    this.holds = Math.max(0, this.holds - 1);
    if (this.holds > 0) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      const context = this.context();
      if (this.holds === 0 && context?.state === "running") {
        // A context that is closing refuses; it renders nothing either way.
        context.suspend().catch(() => undefined);
      }
    }, this.idleMs);
  }
}

/** Keeps nothing: the context runs as long as the page does. */
const alwaysRunning = { hold: () => undefined, release: () => undefined };

/**
 * A sound decoded once and played through Web Audio, as its one audio
 * element would play it: each play starts from the current time (which a
 * cue rewinds to 0 first) and stops a previous play of the same sound, and a
 * pause keeps the place for the next play.
 */
export class BufferedSound implements SoundElement {
  loop = false;
  private level = 1;
  private readonly buffer: Promise<AudioBuffer>;
  private playing: AudioBufferSourceNode | null = null;
  private gain: GainNode | null = null;
  /** Where the next play starts, in seconds of the sound. */
  private position = 0;
  /** The context's time at which the playing source was at the sound's start. */
  private origin = 0;
  /** Whether the current time was set since the last play. */
  private moved = false;

  constructor(
    readonly src: string,
    private readonly context: () => AudioContext,
    load: (url: string) => Promise<Response>,
    private readonly keeper: Pick<CueContextKeeper, "hold" | "release"> = alwaysRunning,
  ) {
    this.buffer = loadFile(load, src)
      .then((response) => response.arrayBuffer())
      .then((bytes) => this.context().decodeAudioData(bytes));
    // A file that fails is reported when it is played.
    this.buffer.catch(() => undefined);
  }

  get volume(): number {
    return this.level;
  }

  set volume(value: number) {
    this.level = value;
    if (this.gain !== null) this.gain.gain.value = value;
  }

  get currentTime(): number {
    const source = this.playing;
    if (source === null || source.buffer === null) return this.position;
    const played = this.context().currentTime - this.origin;
    const { duration } = source.buffer;
    if (!source.loop) return Math.min(played, duration);
    return duration > 0 ? played % duration : 0;
  }

  set currentTime(seconds: number) {
    this.position = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
    this.moved = true;
  }

  async play(): Promise<void> {
    this.keeper.hold();
    let started = false;
    try {
      const buffer = await this.buffer;
      const context = this.context();
      if (context.state === "suspended") await context.resume();
      // Played again while it plays, a sound goes on from where it stands
      // unless it was moved (a cue is rewound to its start first).
      if (this.playing !== null && !this.moved) this.position = this.currentTime;
      this.moved = false;
      this.stop();
      if (this.gain === null) {
        this.gain = context.createGain();
        this.gain.gain.value = this.level;
        this.gain.connect(context.destination);
      }
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.loop = this.loop;
      source.connect(this.gain);
      // Ended by itself or stopped, the cue no longer needs the context.
      source.onended = () => {
        source.onended = null;
        if (this.playing === source) {
          // Played to its end: the next play starts over, as an element's would.
          this.playing = null;
          this.position = 0;
        }
        this.keeper.release();
      };
      const offset = this.position < buffer.duration ? this.position : 0;
      source.start(0, offset);
      this.origin = context.currentTime - offset;
      started = true;
      this.playing = source;
    } finally {
      if (!started) this.keeper.release();
    }
  }

  pause(): void {
    this.position = this.currentTime;
    this.stop();
  }

  private stop(): void {
    this.playing?.stop();
    this.playing?.disconnect();
    this.playing = null;
  }
}

function report(prefix: string, reason: unknown): void {
  // A refusal is the web view's autoplay policy at work before the first
  // interaction, not a fault, so it is logged for information only.
  console.info(prefix, reason);
}

export class SoundService {
  private sfxOn = true;
  private musicOn = true;
  private sfxLevel = 1;
  private musicLevel = 0.5;
  private readonly interfaceSounds: Map<InterfaceCue, SoundElement> | null;
  private readonly terminalSounds: Map<TerminalCue, SoundElement> | null;
  private readonly music: SoundElement | null;
  private readonly interactionTarget: InteractionTarget | null;

  constructor(options: SoundServiceOptions = {}) {
    const create = options.createAudio === undefined ? defaultCreateAudio() : options.createAudio;
    this.interactionTarget =
      options.interactionTarget === undefined
        ? typeof window === "undefined"
          ? null
          : window
        : options.interactionTarget;
    if (create === null) {
      this.interfaceSounds = null;
      this.terminalSounds = null;
      this.music = null;
    } else {
      const build = <K extends string>(files: Record<K, string>) =>
        new Map(
          (Object.entries(files) as [K, string][]).map(([cue, file]) => [
            cue,
            create(soundFolder + file),
          ]),
        );
      this.interfaceSounds = build(interfaceFiles);
      this.terminalSounds = build(terminalFiles);
      this.music = create(soundFolder + musicFile);
      this.music.loop = true;
      this.applyVolumes();
    }
    this.interactionTarget?.addEventListener("click", this.onFirstInteraction);
    this.interactionTarget?.addEventListener("keydown", this.onFirstInteraction);
  }

  /** The effects switch; writing it changes nothing else. */
  get sfxEnabled(): boolean {
    return this.sfxOn;
  }

  set sfxEnabled(on: boolean) {
    this.sfxOn = on;
  }

  /** The music switch; turning it on starts the music at once, off pauses it. */
  get musicEnabled(): boolean {
    return this.musicOn;
  }

  set musicEnabled(on: boolean) {
    if (on === this.musicOn) return;
    this.musicOn = on;
    if (on) this.startBgMusic();
    else this.stopBgMusic();
  }

  /** Effects volume, 0 to 1; out-of-range values are clamped, non-numbers become 0. */
  get sfxVolume(): number {
    return this.sfxLevel;
  }

  set sfxVolume(value: number) {
    this.sfxLevel = clampVolume(value);
    this.applyVolumes();
  }

  /** Music volume, 0 to 1; out-of-range values are clamped, non-numbers become 0. */
  get musicVolume(): number {
    return this.musicLevel;
  }

  set musicVolume(value: number) {
    this.musicLevel = clampVolume(value);
    this.applyVolumes();
  }

  playClick(): void {
    this.playInterface("click");
  }

  playHover(): void {
    this.playInterface("hover");
  }

  playUnhover(): void {
    this.playInterface("unhover");
  }

  /** Choosing a part or an order: the click cue. */
  playUpgrade(): void {
    this.playInterface("click");
  }

  /** A refusal or an alert: the unhover cue. */
  playWarning(): void {
    this.playInterface("unhover");
  }

  playCalvornNavigate(): void {
    this.playTerminal("navigate");
  }

  playCalvornSelect(): void {
    this.playTerminal("select");
  }

  playCalvornBack(): void {
    this.playTerminal("back");
  }

  playCalvornToggle(): void {
    this.playTerminal("toggle");
  }

  playCalvornError(): void {
    this.playTerminal("error");
  }

  /** Plays the music from where it stands, while the music switch is on. */
  startBgMusic(): void {
    if (!this.musicOn || this.music === null) return;
    this.play(this.music, "Autoplay blocked:");
  }

  stopBgMusic(): void {
    this.music?.pause();
  }

  // Web views refuse to start audio before the user has interacted with the
  // page, so the music waits for the first click or key press. While the
  // music is switched off the listeners stay, and a later interaction tries
  // again.
  private readonly onFirstInteraction = (): void => {
    if (!this.musicOn) return;
    this.startBgMusic();
    this.interactionTarget?.removeEventListener("click", this.onFirstInteraction);
    this.interactionTarget?.removeEventListener("keydown", this.onFirstInteraction);
  };

  private applyVolumes(): void {
    for (const sound of this.interfaceSounds?.values() ?? []) sound.volume = this.sfxLevel;
    for (const sound of this.terminalSounds?.values() ?? []) {
      sound.volume = this.sfxLevel * terminalVolumeFactor;
    }
    if (this.music !== null) this.music.volume = this.musicLevel;
  }

  private playInterface(cue: InterfaceCue): void {
    const sound = this.interfaceSounds?.get(cue);
    if (this.sfxOn && sound !== undefined) this.restart(sound);
  }

  private playTerminal(cue: TerminalCue): void {
    const sound = this.terminalSounds?.get(cue);
    if (this.sfxOn && sound !== undefined) this.restart(sound);
  }

  private restart(sound: SoundElement): void {
    sound.currentTime = 0;
    this.play(sound, "Audio playback blocked:");
  }

  private play(sound: SoundElement, refusal: string): void {
    try {
      const playing = sound.play();
      if (playing !== undefined) playing.catch((reason: unknown) => report(refusal, reason));
    } catch (reason) {
      report(refusal, reason);
    }
  }
}

/** The page's sound service, created when the page loads and never destroyed. */
export const soundService = new SoundService();
