// The release the stand-in publishes: a copy of a build of this program
// with its version raised, so that the program restarted from it reports
// the newer version, or made-up bytes when no program is given.

import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "..",
  "..",
);

/** The version of the program as built: app.json's. */
export function builtVersion() {
  return JSON.parse(readFileSync(path.join(root, "app.json"), "utf8")).version;
}

/** The next patch version of the same length where one exists (0.1.72 → 0.1.73). */
export function nextVersion(version) {
  const [major, minor, patch] = version.split(".").map(Number);
  return `${major}.${minor}.${patch + 1}`;
}

/**
 * The program at `file` with its version text replaced by `to`, which must
 * have the same length: the version sits once in the embedded configuration,
 * and a program with more or fewer occurrences is not one this can re-version.
 */
export function reversionedProgram(file, from, to) {
  if (from.length !== to.length)
    throw new Error(`cannot re-version ${from} as ${to}`);
  const bytes = readFileSync(file);
  const needle = Buffer.from(from);
  const at = bytes.indexOf(needle);
  if (at < 0 || bytes.indexOf(needle, at + 1) >= 0) {
    throw new Error(`${file} does not hold its version ${from} exactly once`);
  }
  Buffer.from(to).copy(bytes, at);
  return bytes;
}

/** `size` bytes that stand in for a release or a package, the same every time. */
export function madeUpBytes(size, seed = "quorvane") {
  // A 64 KiB pattern repeated: cheap enough for the benchmark's 200 MiB.
  const pattern = Buffer.alloc(64 * 1024);
  let block = createHash("sha256").update(seed).digest();
  for (let at = 0; at < pattern.length; at += block.length) {
    block.copy(pattern, at);
    block = createHash("sha256").update(block).digest();
  }
  return Buffer.alloc(size, pattern);
}
