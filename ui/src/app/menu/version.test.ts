// @vitest-environment node
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { pageVersion } from "./version";

const top = join(dirname(fileURLToPath(import.meta.url)), "../../../..");

describe("pageVersion", () => {
  it.each([["app.json"], ["ui/package.json"]])("is the version %s gives the program", (file) => {
    const { version } = JSON.parse(readFileSync(join(top, file), "utf8")) as { version: string };
    expect(pageVersion).toBe(version);
  });
});
