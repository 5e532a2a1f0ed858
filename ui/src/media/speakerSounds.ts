// The sounds the operator can play through the robot's speaker: the page's
// own files, and only these.

export interface SpeakerSound {
  label: string;
  url: string;
}

export const speakerSounds: readonly SpeakerSound[] = Object.freeze([
  { label: "click", url: "/assets/sound/click.wav" },
  { label: "hover", url: "/assets/sound/hover.wav" },
  { label: "phone", url: "/assets/sound/phone.mp3" },
  { label: "unhover", url: "/assets/sound/unhover.wav" },
  { label: "wap1.1", url: "/assets/sound/wap1.1.wav" },
  { label: "wap1.3", url: "/assets/sound/wap1.3.wav" },
  { label: "wap1", url: "/assets/sound/wap1.wav" },
  { label: "wap2.2", url: "/assets/sound/wap2.2.wav" },
  { label: "wap2", url: "/assets/sound/wap2.wav" },
  { label: "wap3", url: "/assets/sound/wap3.wav" },
  { label: "wap4", url: "/assets/sound/wap4.wav" },
  { label: "wap5", url: "/assets/sound/wap5.wav" },
  { label: "wap7", url: "/assets/sound/wap7.wav" },
]);

/** Whether `url` is one of the speaker sounds; nothing else is ever played. */
export function isSpeakerSound(url: unknown): url is string {
  return speakerSounds.some((sound) => sound.url === url);
}
