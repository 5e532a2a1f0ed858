import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { installConsoleGuard, settleConsole } from "./console";

installConsoleGuard();

afterEach(() => {
  // Unmount first: effects that log while tearing down belong to this test.
  cleanup();
  const problems = settleConsole();
  if (problems.length > 0) throw new Error(problems.join("\n"));
});
