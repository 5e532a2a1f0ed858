import { availableParallelism } from "node:os";
import { defineConfig, mergeConfig } from "vitest/config";
import viteConfig from "./vite.config";

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      // The page code runs against a DOM; jsdom is close enough for logic and
      // component tests, and real browsers are covered by the e2e suite.
      environment: "jsdom",
      include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.ts"],
      setupFiles: ["./test/setup.ts"],
      restoreMocks: true,
      // A time limit tells a hung test from a slow one. On a loaded two-core
      // machine a correct test that renders whole screens in jsdom takes
      // several seconds, so the limit leaves room for that; a quiet machine
      // runs every test well inside the default.
      testTimeout: 30_000,
      hookTimeout: 30_000,
      // One test process per processor: the runner's own process mostly
      // waits, so leaving a processor to it (the default) leaves half of a
      // two-core machine idle. Files that need no DOM say so and skip
      // jsdom's set-up, about a second each.
      maxWorkers: availableParallelism(),
    },
  }),
);
