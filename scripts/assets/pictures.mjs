#!/usr/bin/env node
// Renders the page's bitmap pictures into ui/public/assets/:
//
//   hero.png                the main menu's and settings screen's backdrop
//   menu_bg.png             the recorded site picture of the site map
//   pointer-quorvane.png    the bitmap twin of pointer-quorvane.svg, for WebKitGTK
//
// The scenes are drawn here as SVG (a seeded generator, so every run gives
// the same picture), rasterised with rsvg-convert and reduced to a 256-colour
// palette with ffmpeg, which keeps the dark gradients small. Run it after
// changing a scene and commit the outputs:
//
//   node scripts/assets/pictures.mjs

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const assets = path.join(top, "ui", "public", "assets");

/** A small linear congruential generator: the same seed draws the same city. */
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

const f = (n) => n.toFixed(1);

/** A row of building silhouettes with a few lit windows. */
function skyline(rnd, { width, base, minH, maxH, minW, maxW, fill, windows, lit }) {
  const parts = [];
  for (let x = -20; x < width + 20; ) {
    const w = minW + rnd() * (maxW - minW);
    const h = minH + rnd() * (maxH - minH);
    const y = base - h;
    parts.push(`<rect x="${f(x)}" y="${f(y)}" width="${f(w + 1)}" height="${f(h + 400)}" fill="${fill}"/>`);
    if (rnd() < 0.35) {
      // An antenna mast with a beacon on some of the taller blocks.
      const mx = x + w * (0.3 + rnd() * 0.4);
      const mh = 14 + rnd() * 40;
      parts.push(`<rect x="${f(mx)}" y="${f(y - mh)}" width="2" height="${f(mh)}" fill="${fill}"/>`);
      parts.push(`<circle cx="${f(mx + 1)}" cy="${f(y - mh)}" r="1.8" fill="#ff4757" opacity="0.8"/>`);
    }
    if (windows) {
      for (let wy = y + 8; wy < base - 6; wy += 9) {
        for (let wx = x + 5; wx < x + w - 6; wx += 8) {
          if (rnd() < lit) {
            const colour = rnd() < 0.7 ? "#00d4ff" : "#00ff88";
            parts.push(
              `<rect x="${f(wx)}" y="${f(wy)}" width="3" height="4" fill="${colour}" opacity="${f(0.25 + rnd() * 0.5)}"/>`,
            );
          }
        }
      }
    }
    x += w + rnd() * 6;
  }
  return parts.join("\n");
}

/** A perspective grid on the ground plane below the horizon. */
function groundGrid({ width, height, horizon, vanishX, colour }) {
  const lines = [];
  for (let i = -24; i <= 24; i++) {
    const x = vanishX + i * 140;
    lines.push(`<line x1="${f(vanishX + i * 6)}" y1="${horizon}" x2="${f(x)}" y2="${height}"/>`);
  }
  for (let k = 1; k <= 14; k++) {
    const y = horizon + (height - horizon) * Math.pow(k / 14, 2.2);
    lines.push(`<line x1="0" y1="${f(y)}" x2="${width}" y2="${f(y)}"/>`);
  }
  return `<g stroke="${colour}" stroke-width="1.2" opacity="0.5">${lines.join("")}</g>`;
}

function heroSvg() {
  const width = 1600;
  const height = 900;
  const horizon = 610;
  const rnd = random(3148);
  const stars = Array.from({ length: 90 }, () => {
    const x = rnd() * width;
    const y = rnd() * horizon * 0.8;
    return `<circle cx="${f(x)}" cy="${f(y)}" r="${f(0.6 + rnd() * 1.1)}" fill="#dfe4e1" opacity="${f(0.15 + rnd() * 0.4)}"/>`;
  }).join("");
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#030807"/>
      <stop offset="0.55" stop-color="#0a1a1c"/>
      <stop offset="0.68" stop-color="#12302f"/>
      <stop offset="0.7" stop-color="#050a09"/>
      <stop offset="1" stop-color="#020504"/>
    </linearGradient>
    <radialGradient id="haze" cx="0.62" cy="0.68" r="0.55">
      <stop offset="0" stop-color="#00d4ff" stop-opacity="0.28"/>
      <stop offset="0.45" stop-color="#00ff88" stop-opacity="0.08"/>
      <stop offset="1" stop-color="#00ff88" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="ring" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#00ff88"/>
      <stop offset="1" stop-color="#00d4ff"/>
    </linearGradient>
    <linearGradient id="floorFade" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#050a09" stop-opacity="0"/>
      <stop offset="1" stop-color="#050a09" stop-opacity="0.9"/>
    </linearGradient>
  </defs>
  <rect width="${width}" height="${height}" fill="url(#sky)"/>
  ${stars}
  <rect width="${width}" height="${height}" fill="url(#haze)"/>
  <g opacity="0.55" fill="none" stroke="url(#ring)">
    <circle cx="1040" cy="330" r="250" stroke-width="1.5" stroke-dasharray="3 9"/>
    <circle cx="1040" cy="330" r="210" stroke-width="0.8" opacity="0.6"/>
    <path d="M 1040 80 A 250 250 0 0 1 1290 330" stroke-width="4"/>
  </g>
  <g opacity="0.55">${skyline(rnd, { width, base: horizon, minH: 60, maxH: 210, minW: 30, maxW: 90, fill: "#0c1c1d", windows: false })}</g>
  ${skyline(rnd, { width, base: horizon + 4, minH: 30, maxH: 150, minW: 40, maxW: 120, fill: "#061110", windows: true, lit: 0.12 })}
  <rect y="${horizon}" width="${width}" height="${height - horizon}" fill="#040908"/>
  ${groundGrid({ width, height, horizon, vanishX: 1040, colour: "#00ff88" })}
  <rect y="${horizon - 2}" width="${width}" height="3" fill="#00d4ff" opacity="0.35"/>
  <rect y="${horizon}" width="${width}" height="${height - horizon}" fill="url(#floorFade)"/>
</svg>`;
}

function siteSvg() {
  const width = 960;
  const height = 540;
  const horizon = 360;
  const rnd = random(1122);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#0b1514"/>
      <stop offset="1" stop-color="#1d3330"/>
    </linearGradient>
    <radialGradient id="lamp" cx="0.3" cy="0.7" r="0.6">
      <stop offset="0" stop-color="#d6a451" stop-opacity="0.35"/>
      <stop offset="1" stop-color="#d6a451" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <rect width="${width}" height="${height}" fill="url(#sky)"/>
  <g opacity="0.6">${skyline(rnd, { width, base: horizon, minH: 80, maxH: 260, minW: 50, maxW: 140, fill: "#14211f", windows: true, lit: 0.08 })}</g>
  ${skyline(rnd, { width, base: horizon + 10, minH: 60, maxH: 200, minW: 70, maxW: 180, fill: "#0a1312", windows: true, lit: 0.18 })}
  <rect y="${horizon + 10}" width="${width}" height="${height - horizon}" fill="#070d0c"/>
  ${groundGrid({ width, height, horizon: horizon + 10, vanishX: 480, colour: "#d6a451" })}
  <rect width="${width}" height="${height}" fill="url(#lamp)"/>
</svg>`;
}

function run(command, args) {
  execFileSync(command, args, { stdio: ["ignore", "ignore", "inherit"] });
}

/** Rasterises an SVG and reduces it to a palette PNG. */
function render(svg, target, { width, palette = true }) {
  const scratch = mkdtempSync(path.join(os.tmpdir(), "quorvane-picture-"));
  try {
    const source = path.join(scratch, "source.svg");
    const full = path.join(scratch, "full.png");
    writeFileSync(source, svg);
    run("rsvg-convert", ["--width", String(width), "--keep-aspect-ratio", "-o", full, source]);
    if (palette) {
      // Bayer dithering hides banding in the dark gradients, and -bitexact
      // keeps the encoder's version string out of the file.
      run("ffmpeg", [
        "-v", "error", "-y", "-i", full,
        "-filter_complex", "[0]split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=bayer:bayer_scale=3",
        "-fflags", "+bitexact", "-flags", "+bitexact",
        target,
      ]);
    } else {
      writeFileSync(target, readFileSync(full));
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

render(heroSvg(), path.join(assets, "hero.png"), { width: 1600 });
render(siteSvg(), path.join(assets, "menu_bg.png"), { width: 960 });
// The cursor keeps full colour and alpha: a palette would fray its edges.
render(readFileSync(path.join(assets, "pointer-quorvane.svg"), "utf8"), path.join(assets, "pointer-quorvane.png"), {
  width: 32,
  palette: false,
});

for (const name of ["hero.png", "menu_bg.png", "pointer-quorvane.png"]) {
  console.log(`${name.padEnd(22)} ${String(readFileSync(path.join(assets, name)).length).padStart(8)} bytes`);
}
