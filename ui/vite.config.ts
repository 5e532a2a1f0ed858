import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import { dirname, isAbsolute, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import { openCvRuntime } from "./vite/openCvRuntime";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..");

// The services the page talks to, each an origin; the shell builds its HTTP
// allowlist from the same file, so the two can never disagree.
const originKeys = ["core", "signIn", "hub", "workshop", "live", "release"] as const;

/**
 * Reads the deployment profile: the file named by QUORVANE_DEPLOYMENT (relative
 * paths from the repository root, as the native build reads it), by default
 * the local profile. A malformed profile fails the build rather than shipping
 * a page that talks to the wrong place.
 */
function readDeployment(): Record<string, string> {
  const named = process.env.QUORVANE_DEPLOYMENT;
  const file =
    named === undefined || named === ""
      ? resolve(repoRoot, "deploy/local.json")
      : isAbsolute(named)
        ? named
        : resolve(repoRoot, named);
  const profile: unknown = JSON.parse(readFileSync(file, "utf8"));
  if (typeof profile !== "object" || profile === null) {
    throw new Error(`${file}: the deployment profile must be a JSON object`);
  }
  const fields = profile as Record<string, unknown>;
  const deployment: Record<string, string> = {};
  for (const key of originKeys) {
    const value = fields[key];
    if (typeof value !== "string" || !URL.canParse(value) || new URL(value).origin !== value) {
      throw new Error(`${file}: "${key}" must be an origin such as https://host`);
    }
    deployment[key] = value;
  }
  for (const key of ["imageStorage", "updaterPubkey"] as const) {
    const value = fields[key];
    if (typeof value !== "string") throw new Error(`${file}: "${key}" must be a text`);
    deployment[key] = value;
  }
  return deployment;
}

const deployment = readDeployment();

/**
 * Writes the profile the page was built with beside the page, so that the
 * native build can refuse to pack a page made for another deployment than
 * the shell's.
 */
function deploymentRecord(): Plugin {
  return {
    name: "quorvane-deployment-record",
    generateBundle() {
      this.emitFile({
        type: "asset",
        fileName: "deployment.json",
        source: JSON.stringify(deployment, null, 2) + "\n",
      });
    },
  };
}

// The shell serves the built files from its own embedded table at the root of
// its scheme, so every asset URL must be absolute from "/" and live under
// "assets/" with a content hash: the hash lets the shell cache them forever.
export default defineConfig({
  base: "/",
  publicDir: "public",
  plugins: [react(), deploymentRecord(), openCvRuntime()],
  // The recognition worker is bundled on its own; it needs the runtime split too.
  worker: { plugins: () => [openCvRuntime()] },
  define: {
    __QUORVANE_DEPLOYMENT__: JSON.stringify(deployment),
  },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
