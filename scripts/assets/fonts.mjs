#!/usr/bin/env node
// Copies the font files that the stylesheet loads from "/fonts/", and the
// licence texts of every embedded font family, from their npm packages into
// ui/public/fonts/, so the built page carries them. The four families that the
// stylesheet imports through its bundle (Barlow Condensed, Cinzel, Share Tech
// Mono, Space Grotesk) need only their licences here; Departure Mono is loaded
// by its fixed path and so is copied whole. Run it after upgrading one of the
// font packages and commit the outputs:
//
//   node scripts/assets/fonts.mjs

import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const fonts = path.join(top, "ui", "public", "fonts");
const require = createRequire(path.join(top, "ui", "package.json"));

/**
 * The folder of an installed package, searched the way the page build
 * searches (from ui/ upwards). Some font packages export only their styles,
 * so the folder is found on disk rather than through the package's exports.
 */
function packageDir(name) {
  for (const dir of require.resolve.paths(name) ?? []) {
    if (existsSync(path.join(dir, name, "package.json"))) return path.join(dir, name);
  }
  throw new Error(`${name} is not installed; run npm ci`);
}

// Which package file goes where. The paths on the right are the ones the page
// names, or the licence folder that travels with the build.
export const copies = [
  ["@proj-airi/font-departure-mono", "dist/files/DepartureMono-Regular.woff2", "DepartureMono-1.500/DepartureMono-Regular.woff2"],
  ["@proj-airi/font-departure-mono", "dist/files/DepartureMono-Regular.woff", "DepartureMono-1.500/DepartureMono-Regular.woff"],
  ["@proj-airi/font-departure-mono", "LICENSE", "DepartureMono-1.500/LICENSE"],
  ["@proj-airi/font-departure-mono", "src/README.md", "DepartureMono-1.500/README.md"],
  ["@fontsource/barlow-condensed", "LICENSE", "licenses/BarlowCondensed-OFL.txt"],
  ["@fontsource/cinzel", "LICENSE", "licenses/Cinzel-OFL.txt"],
  ["@fontsource/share-tech-mono", "LICENSE", "licenses/ShareTechMono-OFL.txt"],
  ["@fontsource/space-grotesk", "LICENSE", "licenses/SpaceGrotesk-OFL.txt"],
];

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const [pkg, from, to] of copies) {
    const source = path.join(packageDir(pkg), from);
    const target = path.join(fonts, to);
    mkdirSync(path.dirname(target), { recursive: true });
    copyFileSync(source, target);
    console.log(`${to.padEnd(52)} ${String(readFileSync(target).length).padStart(7)} bytes`);
  }
}
