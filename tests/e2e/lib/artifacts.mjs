import { mkdir } from "node:fs/promises";
import path from "node:path";
import { repoRoot } from "./paths.mjs";

export const artifactsDir = path.join(repoRoot, "test-artifacts");

/** Saves a full-page PNG under test-artifacts/ and returns its path. */
export async function saveScreenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name.replace(/[^A-Za-z0-9._-]+/g, "-")}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}
