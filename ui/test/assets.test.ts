// Every picture, sound and font file that the page names by path must ship
// with it: the shell answers a missing file with the entry page, so a typo in
// a path shows up as a broken picture or silence, never as an error.

import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const publicDir = join(ui, "public");

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const file = join(dir, name);
    if (statSync(file).isDirectory()) return sources(file);
    // Tests name files that must not exist, and fixtures; only shipped code counts.
    return /\.(tsx?|css)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [file] : [];
  });
}

const files = [...sources(join(ui, "src")), join(ui, "index.html")];
const text = new Map(files.map((file) => [relative(ui, file), readFileSync(file, "utf8")]));

/** Absolute paths under /assets/ or /fonts/ written out in the code, with where they appear. */
function namedPaths(): [string, string][] {
  const found: [string, string][] = [];
  for (const [file, content] of text) {
    for (const match of content.matchAll(/["'(`](\/(?:assets|fonts)\/[^"'`)\s]*[^"'`)\s/])/g)) {
      found.push([match[1] as string, file]);
    }
  }
  return found;
}

describe("asset paths named by the page", () => {
  const named = namedPaths();

  it("finds the paths it is meant to check", () => {
    const paths = named.map(([path]) => path);
    expect(paths).toEqual(
      expect.arrayContaining([
        "/assets/hero.png",
        "/assets/wordmark.svg",
        "/assets/pointer-quorvane.svg",
        "/assets/pointer-quorvane.png",
        "/fonts/DepartureMono-1.500/DepartureMono-Regular.woff2",
        "/fonts/DepartureMono-1.500/DepartureMono-Regular.woff",
      ]),
    );
  });

  it.each(named)("%s (named in %s) ships in ui/public", (path) => {
    expect(existsSync(join(publicDir, path))).toBe(true);
  });

  // Paths built at run time from a folder and a name are not literal; the
  // interface sounds are, so all thirteen are checked by name.
  it.each([
    "click.wav",
    "hover.wav",
    "unhover.wav",
    "phone.mp3",
    "wap1.wav",
    "wap1.1.wav",
    "wap1.3.wav",
    "wap2.wav",
    "wap2.2.wav",
    "wap3.wav",
    "wap4.wav",
    "wap5.wav",
    "wap7.wav",
  ])("the sound %s ships in ui/public/assets/sound", (name) => {
    const file = join(publicDir, "assets", "sound", name);
    expect(existsSync(file)).toBe(true);
    const head = readFileSync(file).subarray(0, 12);
    // A real WAV or MP3, not an HTML page or a pointer file saved by mistake.
    if (name.endsWith(".wav")) {
      expect([head.toString("latin1", 0, 4), head.toString("latin1", 8, 12)]).toEqual([
        "RIFF",
        "WAVE",
      ]);
    } else {
      expect(head.toString("latin1", 0, 3) === "ID3" || head[0] === 0xff).toBe(true);
    }
  });
});

describe("bundled fonts", () => {
  const require = createRequire(join(ui, "package.json"));
  const stylesheet = [...text].filter(([file]) => file.endsWith(".css"));
  const packaged = stylesheet.flatMap(([file, content]) =>
    [...content.matchAll(/url\("(@fontsource\/[^"]+)"\)/g)].map((m): [string, string] => [
      m[1] as string,
      file,
    ]),
  );

  it("names the four families from their packages", () => {
    const families = new Set(packaged.map(([spec]) => spec.split("/")[1]));
    expect([...families].sort()).toEqual([
      "barlow-condensed",
      "cinzel",
      "share-tech-mono",
      "space-grotesk",
    ]);
  });

  it.each(packaged)("%s (named in %s) is installed", (spec) => {
    const [scope, name, ...rest] = spec.split("/");
    const packageDir = dirname(require.resolve(`${scope}/${name}/package.json`));
    expect(existsSync(join(packageDir, ...rest))).toBe(true);
  });

  it.each([
    "fonts/licenses/BarlowCondensed-OFL.txt",
    "fonts/licenses/Cinzel-OFL.txt",
    "fonts/licenses/ShareTechMono-OFL.txt",
    "fonts/licenses/SpaceGrotesk-OFL.txt",
    "fonts/DepartureMono-1.500/LICENSE",
  ])("%s travels with the fonts", (file) => {
    expect(readFileSync(join(publicDir, file), "utf8")).toContain("SIL Open Font License");
  });
});
