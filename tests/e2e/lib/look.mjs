// What the operator sees of a screen in the real program window: stills of
// the whole window read off the X display (lib/screen.mjs), the boxes of
// named controls, how much of each box changed between two stills, and the
// controls that end outside the window or lie under something else.
// Markup says what a control means; these say whether the screen shows it.

import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";

import { artifactsDir } from "./artifacts.mjs";
import { grabRegion, writeStill } from "./screen.mjs";

/**
 * Page script: the box ([left, top, width, height] in page pixels) of the
 * first element that matches each selector of `named` ({name: selector}),
 * null for one that matches nothing or shows no box.
 */
const boxesScript = (named) => `
  const named = ${JSON.stringify(named)};
  const out = {};
  for (const [name, selector] of Object.entries(named)) {
    const el = document.querySelector(selector);
    const r = el?.getBoundingClientRect();
    out[name] = r && r.width > 0 && r.height > 0 ? [r.left, r.top, r.width, r.height] : null;
  }
  return out;`;

/**
 * The window sizes the screens are looked at in: the program's own window
 * and the smallest one the screens' layouts step down to.
 */
export const windowSizes = [
  { width: 1280, height: 800 },
  { width: 1024, height: 640 },
];

/** Whether boxes `a` and `b` ([left, top, width, height]) overlap. */
export const intersect = (a, b) =>
  a[0] < b[0] + b[2] &&
  b[0] < a[0] + a[2] &&
  a[1] < b[1] + b[3] &&
  b[1] < a[1] + a[3];

/**
 * Sizes the program's main window to `width` x `height` as a user dragging
 * its corner would: the display has no window manager, so the X window is
 * resized directly (xdotool). Resolves once the page has that size.
 */
export async function resizeWindow(desktop, width, height) {
  const done = spawnSync(
    "xdotool",
    [
      "search",
      "--name",
      "^QUORVANE$",
      "windowsize",
      "--sync",
      String(width),
      String(height),
    ],
    {
      env: { PATH: process.env.PATH, DISPLAY: desktop.display.display },
      encoding: "utf8",
      timeout: 20000,
    },
  );
  if (done.status !== 0)
    throw new Error(
      `xdotool could not size the window: ${done.stderr || done.error}`,
    );
  await desktop.app.probe.waitFor(
    `return innerWidth === ${width} && innerHeight === ${height};`,
  );
}

/** The boxes of `named` ({name: selector}) in the page of window `main`. */
export async function boxesOf(probe, named) {
  const boxes = await probe.eval(boxesScript(named));
  for (const [name, box] of Object.entries(boxes))
    if (box === null) throw new Error(`${name} (${named[name]}) shows no box`);
  return boxes;
}

/**
 * A still of the whole page of window `main` as the display shows it, once
 * the page has painted what it was last told (two animation frames, then a
 * short settle for transitions the theme eases over 0.2 s). The still is
 * also written as a PNG under test-artifacts/ when `name` is given, for a
 * person to look at.
 */
export async function lookAtWindow(desktop, name) {
  const { probe } = desktop.app;
  // Transitions still running (a key lighting up as it is enabled, a
  // dialog fading in) end first: a loaded machine draws them slowly. Endless
  // animations (glows, pulses) are part of the look; the wait has a limit.
  const size = await probe.eval(`await document.fonts.ready;
    const ending = document.getAnimations()
      .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
      .map((a) => a.finished.catch(() => undefined));
    await Promise.race([Promise.all(ending), new Promise((r) => setTimeout(r, 3000))]);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, 400));
    return [innerWidth, innerHeight];`);
  const windows = await probe.windows();
  const origin = windows.find((w) => w.label === "main")?.origin;
  if (origin == null) throw new Error("the main window is not on screen");
  const grab = await grabRegion(desktop.display.display, {
    x: origin[0],
    y: origin[1],
    width: size[0],
    height: size[1],
  });
  if (name !== undefined) {
    mkdirSync(artifactsDir, { recursive: true });
    await probe.snapshot(path.join(artifactsDir, `${name}.png`));
    // Beside the page's own drawing, what the display showed: the figures
    // are read from this one, so a look that fails tells a page drawn wrong
    // from a window that showed something else.
    await writeStill(grab, path.join(artifactsDir, `${name}-display.png`));
  }
  return grab;
}

/**
 * The share (0 to 1) of the pixels inside `box` ([left, top, width, height]
 * in page pixels) whose colour differs between stills `a` and `b` by more
 * than `threshold` (sum of the three channels' differences).
 */
export function changedShare(a, b, box, threshold = 24) {
  const left = Math.max(0, Math.floor(box[0]));
  const top = Math.max(0, Math.floor(box[1]));
  const right = Math.min(a.width, Math.ceil(box[0] + box[2]));
  const bottom = Math.min(a.height, Math.ceil(box[1] + box[3]));
  let changed = 0;
  let all = 0;
  for (let y = top; y < bottom; y += 1) {
    for (let x = left; x < right; x += 1) {
      const i = (y * a.width + x) * 4;
      const d =
        Math.abs(a.data[i] - b.data[i]) +
        Math.abs(a.data[i + 1] - b.data[i + 1]) +
        Math.abs(a.data[i + 2] - b.data[i + 2]);
      if (d > threshold) changed += 1;
      all += 1;
    }
  }
  return all === 0 ? 0 : changed / all;
}

/**
 * The brightest `share` (a tenth unless given) of a box's pixels, as a mean
 * of the three channels.
 */
export function peakLight(grab, box, share = 0.1) {
  const values = [];
  for (let y = Math.floor(box[1]); y < Math.ceil(box[1] + box[3]); y += 1) {
    for (let x = Math.floor(box[0]); x < Math.ceil(box[0] + box[2]); x += 1) {
      const i = (y * grab.width + x) * 4;
      values.push((grab.data[i] + grab.data[i + 1] + grab.data[i + 2]) / 3);
    }
  }
  values.sort((a, b) => b - a);
  const top = values.slice(0, Math.max(1, Math.floor(values.length * share)));
  return top.reduce((sum, v) => sum + v, 0) / top.length;
}

/**
 * Page script: of every element matching `selector` that shows a box (the
 * part of it a scrolling list shows), those that end outside the window,
 * those with a point of their box (the middle, the corners and the middles
 * of the edges, a few pixels inside) covered by something that is neither
 * the element, inside it, nor one of its ancestors (a tooltip, a marker,
 * another dialog, a neighbour that runs over), and the keys whose label
 * runs past the key's sides, so that it is cut (a label set to end in an
 * ellipsis is shortened on purpose and passes). Each is named by its
 * accessible label, its text or its class.
 */
export const misplacedScript = (selector) => `
  const name = (el) => el.getAttribute("aria-label") || el.textContent.trim().slice(0, 40)
    || String(el.className.baseVal ?? el.className);
  // What a scrolling list holds out of sight is reached by scrolling it:
  // only the part inside the list's own box counts. What a box that does
  // not scroll cuts off is not seen, so nothing can lie over it.
  const shown = (el, clipping = /(auto|scroll)/) => {
    let r = el.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (let up = el.parentElement; up !== null; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (!clipping.test(style.overflowY + style.overflowX)) continue;
      const c = up.getBoundingClientRect();
      box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top),
              right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
    }
    return { ...box, width: box.right - box.left, height: box.bottom - box.top };
  };
  const outside = [];
  const covered = [];
  const clipped = [];
  for (const el of document.querySelectorAll(${JSON.stringify(selector)})) {
    const r = shown(el);
    if (!(r.width > 0 && r.height > 0)) continue;
    if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
      outside.push(name(el) + " " + JSON.stringify([r.left, r.top, r.right, r.bottom].map(Math.round)));
      continue;
    }
    const seen = shown(el, /(auto|scroll|hidden|clip)/);
    const dx = Math.min(3, seen.width / 4);
    const dy = Math.min(3, seen.height / 4);
    const xs = [seen.left + dx, seen.left + seen.width / 2, seen.right - dx];
    const ys = [seen.top + dy, seen.top + seen.height / 2, seen.bottom - dy];
    const over = new Set();
    for (const x of seen.width > 0 ? xs : [])
      for (const y of seen.height > 0 ? ys : []) {
        const top = document.elementFromPoint(x, y);
        if (top !== null && !el.contains(top) && !top.contains(el)) over.add(name(top));
      }
    for (const other of over) covered.push(name(el) + " under " + other);
    if (el.tagName === "BUTTON") {
      // A label set to end in an ellipsis is shortened on purpose; a hint
      // that floats beside its key, or is hidden, is not the key's label.
      const cut = (node) => {
        for (let up = node.parentElement; up !== el; up = up.parentElement) {
          const style = getComputedStyle(up);
          if (style.textOverflow === "ellipsis" || style.visibility === "hidden") return false;
          if (style.position === "absolute" || style.position === "fixed") return false;
        }
        if (getComputedStyle(el).textOverflow === "ellipsis") return false;
        const range = document.createRange();
        range.selectNodeContents(node);
        const t = range.getBoundingClientRect();
        const k = el.getBoundingClientRect();
        return t.width > 0 && (t.left < k.left - 1 || t.right > k.right + 1);
      };
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node !== null; node = walker.nextNode())
        if (node.textContent.trim() !== "" && cut(node)) {
          clipped.push(name(el) + " at " + JSON.stringify(node.textContent.trim()));
          break;
        }
    }
  }
  return { outside, covered, clipped };`;

/**
 * Fails with the names of `selector`'s elements that end outside the window,
 * lie under another or, for keys, have their label cut.
 */
export async function expectAllInView(probe, selector, what) {
  const { outside, covered, clipped } = await probe.eval(
    misplacedScript(selector),
  );
  if (outside.length > 0 || covered.length > 0 || clipped.length > 0) {
    throw new Error(
      `${what}: outside the window: ${JSON.stringify(outside)}; under another: ${JSON.stringify(covered)}; ` +
        `cut: ${JSON.stringify(clipped)}`,
    );
  }
}
