// @vitest-environment node
import { readFileSync } from "node:fs";
import { dirname, isAbsolute, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { deployment } from "./deployment";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

describe("deployment", () => {
  it("is the profile the build was given, the one the shell's allowlist comes from", () => {
    const named = process.env.QUORVANE_DEPLOYMENT;
    const file =
      named === undefined || named === ""
        ? resolve(repoRoot, "deploy/local.json")
        : isAbsolute(named)
          ? named
          : resolve(repoRoot, named);
    const profile = JSON.parse(readFileSync(file, "utf8")) as Record<string, unknown>;
    expect({ ...deployment }).toEqual({
      core: profile.core,
      signIn: profile.signIn,
      hub: profile.hub,
      workshop: profile.workshop,
      live: profile.live,
      release: profile.release,
      imageStorage: profile.imageStorage,
      updaterPubkey: profile.updaterPubkey,
    });
  });

  it("cannot be changed at run time", () => {
    expect(Object.isFrozen(deployment)).toBe(true);
  });
});
