// A look at the picture of a video element in the real program window, read
// off the X display as the operator sees it (lib/screen.mjs).

import { grabRegion, pictureOnScreen, pictureRegion } from "./screen.mjs";

/** Red, green and blue of each of the picture's own pixels, as the screen shows it. */
function pictureColours(picture, grab) {
  const { videoWidth, videoHeight } = picture;
  const scale = picture.width / videoWidth;
  const colours = new Uint8Array(videoWidth * videoHeight * 3);
  const columns = new Int32Array(videoWidth);
  for (let x = 0; x < videoWidth; x += 1) {
    const sx = Math.floor(picture.x + (x + 0.5) * scale) - grab.x;
    columns[x] = sx >= 0 && sx < grab.width ? sx : -1;
  }
  for (let y = 0; y < videoHeight; y += 1) {
    const sy = Math.floor(picture.y + (y + 0.5) * scale) - grab.y;
    if (sy < 0 || sy >= grab.height) continue;
    for (let x = 0; x < videoWidth; x += 1) {
      if (columns[x] < 0) continue;
      const from = (sy * grab.width + columns[x]) * 4;
      const to = (y * videoWidth + x) * 3;
      colours[to] = grab.data[from + 2];
      colours[to + 1] = grab.data[from + 1];
      colours[to + 2] = grab.data[from];
    }
  }
  return colours;
}

function litShare(colours) {
  let lit = 0;
  for (let i = 0; i < colours.length; i += 3)
    if (colours[i] + colours[i + 1] + colours[i + 2] > 60) lit += 1;
  return lit / (colours.length / 3);
}

/**
 * Looks at the picture of the video element `element` (a page expression)
 * of the window `window` on the screen of `display`, and returns how much
 * of it is lit, how many of its pixels changed in half a second, its size
 * and whether the element is muted. The element may show its size before
 * its first decoded picture is on the screen, so the look first waits up to
 * `waitMs` for the element's box and a picture that is mostly lit; the lit
 * share reported is that of the later of the two looks, which only a
 * picture gone dark fails.
 * Pixels are counted in the picture's own size, whatever size it is shown.
 */
export async function lookAtVideo(
  { probe, display },
  element,
  { waitMs = 10000, window = "main" } = {},
) {
  const until = Date.now() + waitMs;
  // The page may be showing the element anew (a feed switched, a screen
  // laid out): its box comes within the same wait.
  let picture = await pictureOnScreen(probe, element, window);
  while (picture === null && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    picture = await pictureOnScreen(probe, element, window);
  }
  if (picture === null) throw new Error(`${element} has no picture yet`);
  const region = pictureRegion(picture);
  const look = async () =>
    pictureColours(picture, await grabRegion(display, region));
  let first = await look();
  while (litShare(first) <= 0.5 && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    first = await look();
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  const second = await look();
  let changed = 0;
  for (let i = 0; i < first.length; i += 3) {
    if (
      Math.abs(first[i] - second[i]) + Math.abs(first[i + 1] - second[i + 1]) >
      30
    )
      changed += 1;
  }
  return {
    lit: litShare(second),
    changed,
    size: [picture.videoWidth, picture.videoHeight],
    muted: picture.muted,
  };
}
