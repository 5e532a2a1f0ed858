// The simulated robot's camera picture: a simple scene seen from the robot
// that follows its pose (posts and compass letters on the skyline turn with
// the heading, ground bands roll with its travel, the horizon moves with the
// camera servo, the headlights light the ground), with its identity, the
// frame number, the wall-clock time and the pose burnt in as text and the
// machine-readable stamp (stamp.mjs) along the bottom edge.
//
// Frames are planar YUV 4:2:0 (the layout ffmpeg calls yuv420p), drawn with
// row fills only, so even 1080p at 30 frames a second costs little.

import { BADGE_SIDE, badgePlacement, quadToSquare, standInBadges } from "../../lib/badges.mjs";
import { drawText, GLYPH_HEIGHT, textWidth } from "./font.mjs";
import { drawStamp, stampLayout } from "./stamp.mjs";

/** Horizontal field of view of the simulated camera. */
const FOV_DEG = 70;
/** Camera height above the ground, for the perspective of the ground bands. */
const CAMERA_HEIGHT_M = 0.25;
/** Length of one ground band: short enough that a slow crawl is visible. */
const BAND_M = 0.4;
const NEUTRAL = 128;

/** The bytes of one `width` x `height` frame. */
export function frameBytes(width, height) {
  return (width * height * 3) / 2;
}

/**
 * Posts around the robot at fixed bearings, with sizes from a fixed
 * pseudo-random sequence so that every run shows the same skyline.
 */
const POSTS = (() => {
  let seed = 7;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const posts = [];
  for (let bearing = 5; bearing < 360; bearing += 15) {
    posts.push({
      bearing: bearing + next() * 8,
      width: 10 + next() * 40,
      height: 40 + next() * 160,
    });
  }
  return posts;
})();

const COMPASS = [
  { bearing: 0, text: "N" },
  { bearing: 90, text: "E" },
  { bearing: 180, text: "S" },
  { bearing: 270, text: "W" },
];

/** Bearing of `bearing` relative to `heading`, in -180..180. */
function relative(bearing, heading) {
  const d = (((bearing - heading) % 360) + 540) % 360;
  return d - 180;
}

function clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

function pad(value, digits) {
  return String(value).padStart(digits, "0");
}

/** The text lines burnt into a frame. */
export function captionLines({ robot, robotId, profileId, frame, timeMs }) {
  return [
    `${robotId} ${profileId.toUpperCase()}`,
    `FRAME ${pad(frame, 7)}`,
    `T ${timeMs}`,
    `HDG ${robot.headingDeg.toFixed(1)} SPD ${robot.speedMps.toFixed(2)}`,
    `X ${robot.xM.toFixed(2)} Y ${robot.yM.toFixed(2)}`,
  ];
}

/** A colour "#RRGGBB" as limited-range BT.601 luma and chroma, as the encoder reads them. */
function yuvOf(text) {
  const v = parseInt(text.slice(1), 16);
  const [r, g, b] = [v >> 16, (v >> 8) & 255, v & 255].map((c) => c / 255);
  return [
    Math.round(16 + 65.481 * r + 128.553 * g + 24.966 * b),
    Math.round(128 - 37.797 * r - 74.203 * g + 112.0 * b),
    Math.round(128 + 112.0 * r - 93.786 * g - 18.214 * b),
  ];
}

/** The white card a badge is printed on, and its margin around the badge. */
const CARD = [235, 128, 128];
const CARD_MARGIN = 0.18;

/** Paints the badge `artwork` on its card at `corners` into a YUV 4:2:0 frame. */
function paintBadgeCard(frame, width, height, artwork, corners) {
  const area = width * height;
  const chromaWidth = width / 2;
  const colours = artwork.palette.map(yuvOf);
  const toSquare = quadToSquare(corners);
  const xs = corners.map((p) => p.x);
  const ys = corners.map((p) => p.y);
  const reach = (Math.max(...xs) - Math.min(...xs)) * CARD_MARGIN + 2;
  const x0 = Math.max(0, Math.floor(Math.min(...xs) - reach) & ~1);
  const x1 = Math.min(width, Math.ceil(Math.max(...xs) + reach));
  const y0 = Math.max(0, Math.floor(Math.min(...ys) - reach) & ~1);
  const y1 = Math.min(height, Math.ceil(Math.max(...ys) + reach));
  const colourAt = (x, y) => {
    const { u, v } = toSquare(x, y);
    if (u < -CARD_MARGIN || u >= 1 + CARD_MARGIN || v < -CARD_MARGIN || v >= 1 + CARD_MARGIN)
      return null;
    if (u < 0 || u >= 1 || v < 0 || v >= 1) return CARD;
    return colours[
      artwork.pixels[Math.floor(v * BADGE_SIDE) * BADGE_SIDE + Math.floor(u * BADGE_SIDE)]
    ];
  };
  for (let y = y0; y < y1; y += 1) {
    for (let x = x0; x < x1; x += 1) {
      const colour = colourAt(x + 0.5, y + 0.5);
      if (colour) frame[y * width + x] = colour[0];
    }
  }
  for (let cy = y0 / 2; cy < Math.ceil(y1 / 2); cy += 1) {
    for (let cx = x0 / 2; cx < Math.ceil(x1 / 2); cx += 1) {
      const colour = colourAt(cx * 2 + 1, cy * 2 + 1);
      if (!colour) continue;
      frame[area + cy * chromaWidth + cx] = colour[1];
      frame[area + area / 4 + cy * chromaWidth + cx] = colour[2];
    }
  }
}

/** The badge the simulated camera shows: the first of the catalogue's. */
const SHOWN_BADGE = standInBadges(1)[0];

/**
 * A painter for `width` x `height` frames (both even). With `badge` (an
 * artwork, by default the catalogue's first; null for none) a card with
 * that badge hangs in the scene.
 */
export function createPicture({ width, height, badge = SHOWN_BADGE }) {
  if (width % 2 !== 0 || height % 2 !== 0)
    throw new RangeError(`frame size must be even: ${width}x${height}`);
  const area = width * height;
  const chromaWidth = width / 2;
  const stamp = stampLayout(width, height);
  const scale = Math.max(2, Math.round(height / 240));
  const focal = width / 2 / Math.tan(((FOV_DEG / 2) * Math.PI) / 180);
  const unit = height / 720;

  /** Fills chroma rows `[y0, y1)` of the picture (luma rows) between luma columns `[x0, x1)`. */
  const fillChroma = (frame, y0, y1, x0, x1, u, v) => {
    const u0 = area;
    const v0 = area + area / 4;
    const cx0 = Math.floor(x0 / 2);
    const cx1 = Math.ceil(x1 / 2);
    for (let cy = Math.floor(y0 / 2); cy < Math.ceil(y1 / 2); cy += 1) {
      frame.fill(u, u0 + cy * chromaWidth + cx0, u0 + cy * chromaWidth + cx1);
      frame.fill(v, v0 + cy * chromaWidth + cx0, v0 + cy * chromaWidth + cx1);
    }
  };

  return {
    width,
    height,
    bytes: frameBytes(width, height),

    /**
     * Paints the frame number `frame` at `timeMs` into `frame` (a buffer of
     * `bytes`), showing `robot` (the simulated robot's record).
     */
    draw(frame, { robot, robotId, profileId, frameNumber, timeMs }) {
      const luma = frame.subarray(0, area);
      const ground = stamp.top;
      const horizon = Math.round(
        clamp(
          height * 0.45 + ((robot.servoAngleDeg - 90) * height) / 240,
          height * 0.15,
          height * 0.75,
        ),
      );

      // Sky: brighter towards the horizon.
      for (let y = 0; y < horizon; y += 1) {
        luma.fill(Math.round(95 + (80 * y) / horizon), y * width, (y + 1) * width);
      }
      fillChroma(frame, 0, horizon, 0, width, 150, 112);

      // Posts and compass letters on the skyline, placed by bearing.
      const half = FOV_DEG / 2;
      for (const post of POSTS) {
        const d = relative(post.bearing, robot.headingDeg);
        if (Math.abs(d) > half + 10) continue;
        const centre = width / 2 + (d / half) * (width / 2);
        const x0 = Math.max(0, Math.round(centre - (post.width * unit) / 2));
        const x1 = Math.min(width, Math.round(centre + (post.width * unit) / 2));
        const top = Math.max(0, Math.round(horizon - post.height * unit));
        for (let y = top; y < horizon; y += 1) luma.fill(45, y * width + x0, y * width + x1);
      }
      for (const mark of COMPASS) {
        const d = relative(mark.bearing, robot.headingDeg);
        if (Math.abs(d) > half + 5) continue;
        const letterScale = scale * 2;
        const x = Math.round(
          width / 2 + (d / half) * (width / 2) - textWidth(mark.text, letterScale) / 2,
        );
        const y = Math.round(horizon - 215 * unit - GLYPH_HEIGHT * letterScale);
        drawText(luma, width, horizon, { x, y, text: mark.text, scale: letterScale, value: 235 });
      }

      // Ground: bands across the way ahead that roll towards the camera as
      // the robot moves forward; the headlights brighten the near ground.
      const headingRad = (robot.headingDeg * Math.PI) / 180;
      const travelled = robot.xM * Math.sin(headingRad) + robot.yM * Math.cos(headingRad);
      const light = (robot.lights.headlight_1 + robot.lights.headlight_2) / 200;
      for (let y = horizon; y < ground; y += 1) {
        const distance = (CAMERA_HEIGHT_M * focal) / (y - horizon + 0.5);
        const band = Math.floor((distance + travelled) / BAND_M) % 2 === 0;
        const near = (y - horizon) / (ground - horizon);
        luma.fill(Math.round((band ? 92 : 66) + light * 80 * near), y * width, (y + 1) * width);
      }
      fillChroma(frame, horizon, ground, 0, width, 108, 140);

      // Caption on a dark panel in the top left corner.
      const lines = captionLines({ robot, robotId, profileId, frame: frameNumber, timeMs });
      const lineHeight = (GLYPH_HEIGHT + 3) * scale;
      const margin = 2 * scale;
      const panelWidth = Math.min(
        width,
        Math.max(...lines.map((line) => textWidth(line, scale))) + 2 * margin,
      );
      const panelHeight = Math.min(ground, lines.length * lineHeight + 2 * margin);
      for (let y = 0; y < panelHeight; y += 1) luma.fill(20, y * width, y * width + panelWidth);
      fillChroma(frame, 0, panelHeight, 0, panelWidth, NEUTRAL, NEUTRAL);
      lines.forEach((text, i) => {
        drawText(luma, width, panelHeight, {
          x: margin,
          y: margin + i * lineHeight,
          text,
          scale,
          value: 235,
        });
      });

      if (badge) paintBadgeCard(frame, width, height, badge, badgePlacement(width, height, timeMs));

      drawStamp(luma, width, height, { frame: frameNumber, timeMs });
      fillChroma(frame, ground, height, 0, width, NEUTRAL, NEUTRAL);
    },
  };
}
