// A real-window test file run directly as root, not by the test runner
// (which gives every file namespaces of its own), runs itself again inside a
// network namespace that holds only loopback, so no packet can leave the
// machine.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { describe, it } from "node:test";

/** Whether this run is the outer one that must run the file again. */
export const isolate = process.getuid?.() === 0 && process.env.QUORVANE_NETNS !== "1";

/**
 * The suite `name` of the outer run: `file` runs again inside the namespace,
 * within `timeout` ms, and the suite passes when that run does.
 */
export function rerunIsolated(file, name, timeout) {
  describe(`${name} (loopback-only network namespace)`, () => {
    it("passes inside the namespace", () => {
      // The inner run reports on its own; the outer runner's context
      // variable would make it talk the runner's private protocol instead.
      const env = { ...process.env, QUORVANE_NETNS: "1" };
      delete env.NODE_TEST_CONTEXT;
      const run = spawnSync(
        "unshare",
        ["-n", "sh", "-c", 'ip link set lo up && exec node --test --test-force-exit "$0"', file],
        { env, encoding: "utf8", timeout },
      );
      assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
    });
  });
}
