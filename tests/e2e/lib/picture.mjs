// A look at a video element from a real-window test, for probe.eval.

/**
 * Script that looks at the picture of the video element `element` (a page
 * expression) as it is seen, and returns how much of the picture is lit, how
 * many pixels changed in half a second, its size and whether it is muted. The element may show its size
 * before its first decoded picture is painted, so the look first waits up
 * to `waitMs` for a picture that is mostly lit; the lit share reported is
 * that of the later of the two looks, which only a picture gone dark fails.
 */
export function lookAtVideo(element, { waitMs = 10000 } = {}) {
  return `
  const v = ${element};
  // What is seen: in the program window the decoder paints on a canvas that
  // stands over the element in its place; elsewhere the element itself.
  const next = v.nextElementSibling;
  const shown = next !== null && next.classList.contains("rc-video-surface") ? next : v;
  const canvas = document.createElement("canvas");
  canvas.width = v.videoWidth;
  canvas.height = v.videoHeight;
  const ctx = canvas.getContext("2d");
  const grab = () => {
    ctx.drawImage(shown, 0, 0, canvas.width, canvas.height);
    return ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  };
  const litShare = (data) => {
    let lit = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 60) lit += 1;
    return lit / (data.length / 4);
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const until = Date.now() + ${waitMs};
  let first = grab();
  while (litShare(first) <= 0.5 && Date.now() < until) {
    await sleep(100);
    first = grab();
  }
  await sleep(500);
  const second = grab();
  let changed = 0;
  for (let i = 0; i < first.length; i += 4) {
    if (Math.abs(first[i] - second[i]) + Math.abs(first[i + 1] - second[i + 1]) > 30) changed += 1;
  }
  return { lit: litShare(second), changed, size: [v.videoWidth, v.videoHeight], muted: v.muted };`;
}
