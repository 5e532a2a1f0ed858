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
    },
  }),
);
