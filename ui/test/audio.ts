import { vi } from "vitest";

const music = "/assets/sound/phone.mp3";

/**
 * Records every playback the page's audio elements are asked for, by the
 * path of their file ("/assets/sound/click.wav"), in order. jsdom cannot play
 * media, so the play call itself resolves without sound. The background
 * music is counted apart from the cues. Restored with the
 * other mocks after the test.
 */
export function observeAudio(): { played: string[]; music: () => number; clear: () => void } {
  const played: string[] = [];
  let musicStarts = 0;
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (
    this: HTMLMediaElement,
  ) {
    const file = new URL(this.src).pathname;
    // The background music starts on the page's first click or key press; it
    // is counted apart so that tests of cues see the cues alone.
    if (file === music) musicStarts += 1;
    else played.push(file);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {});
  return { played, music: () => musicStarts, clear: () => played.splice(0) };
}
