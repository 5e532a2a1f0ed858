import { describe, expect, it } from "vitest";
import { expectConsole, settleConsole } from "./console";

// Each case settles the guard itself, so the shared afterEach sees a clean slate.
describe("console guard", () => {
  it("reports messages nobody announced", () => {
    console.warn("stray warning");
    console.error("stray", "error", { code: 3 });
    expect(settleConsole()).toEqual([
      "unexpected console.warn: stray warning",
      'unexpected console.error: stray error {"code":3}',
    ]);
  });

  it("lets one announced message through per announcement", () => {
    expectConsole("warn", /plug-in unavailable/);
    console.warn("HTTP plug-in unavailable, using fetch");
    console.warn("HTTP plug-in unavailable, using fetch");
    expect(settleConsole()).toEqual([
      "unexpected console.warn: HTTP plug-in unavailable, using fetch",
    ]);
  });

  it("keeps levels apart and reports an announcement that never came", () => {
    expectConsole("error", "boom");
    console.warn("boom");
    expect(settleConsole()).toEqual([
      "unexpected console.warn: boom",
      "expected console.error never came: boom",
    ]);
  });
});
