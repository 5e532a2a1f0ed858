// The sounds the operator can play through the robot's speaker: the page's
// own files, and only these.

export interface SpeakerSound {
  label: string;
  url: string;
}

export const speakerSounds: readonly SpeakerSound[] = Object.freeze(
  [
    ["click", "click.wav"],
    ["hover", "hover.wav"],
    ["phone", "phone.mp3"],
    ["unhover", "unhover.wav"],
    ["wap1.1", "wap1.1.wav"],
    ["wap1.3", "wap1.3.wav"],
    ["wap1", "wap1.wav"],
    ["wap2.2", "wap2.2.wav"],
    ["wap2", "wap2.wav"],
    ["wap3", "wap3.wav"],
    ["wap4", "wap4.wav"],
    ["wap5", "wap5.wav"],
    ["wap7", "wap7.wav"],
  ].map(([label, file]) => Object.freeze({ label: label!, url: `/assets/sound/${file!}` })),
);

/** Whether `url` is one of the speaker sounds; nothing else is ever played. */
export function isSpeakerSound(url: unknown): url is string {
  return speakerSounds.some((sound) => sound.url === url);
}
