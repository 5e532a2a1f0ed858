// A look at a video element from a real-window test, for probe.eval.

/**
 * Script that looks twice at the video element `element` (a page expression)
 * half a second apart and returns how much of the picture is lit, how many
 * pixels changed in between, its size and whether it is muted.
 */
export function lookAtVideo(element) {
  return `
  const v = ${element};
  const canvas = document.createElement("canvas");
  canvas.width = v.videoWidth;
  canvas.height = v.videoHeight;
  const ctx = canvas.getContext("2d");
  const grab = () => {
    ctx.drawImage(v, 0, 0);
    return ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  };
  const first = grab();
  await new Promise((resolve) => setTimeout(resolve, 500));
  const second = grab();
  let lit = 0;
  let changed = 0;
  for (let i = 0; i < first.length; i += 4) {
    if (first[i] + first[i + 1] + first[i + 2] > 60) lit += 1;
    if (Math.abs(first[i] - second[i]) + Math.abs(first[i + 1] - second[i + 1]) > 30) changed += 1;
  }
  return { lit: lit / (first.length / 4), changed, size: [v.videoWidth, v.videoHeight], muted: v.muted };`;
}
