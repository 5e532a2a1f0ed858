import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

/** The built page; the e2e suite tests what ships, so it never builds on its own. */
export function uiDist() {
  const dist = path.join(repoRoot, "ui", "dist");
  if (!existsSync(path.join(dist, "index.html"))) {
    throw new Error(`${dist} has no index.html; run "npm run build -w ui" first`);
  }
  return dist;
}
