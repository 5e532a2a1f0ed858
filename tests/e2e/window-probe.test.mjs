// The real-window harness against a program that stops answering: a request
// on the probe fails after its time-out and names what it asked for, a wait
// fails at its deadline with where the program stands, ending the program fails what is still open at
// once, and a request on a closed probe fails without waiting. A hung
// program so fails its test within the test's limits instead of hanging it.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startDesktop } from "./lib/window.mjs";

describe("the test probe with a program that hangs", () => {
  let desktop;

  before(async () => {
    desktop = await startDesktop();
    // The program stops as if its main loop were stuck.
    process.kill(desktop.app.child.pid, "SIGSTOP");
  });

  after(async () => {
    desktop?.app.child.kill("SIGCONT");
    await desktop?.stop();
  });

  const within = async (limitMs, promise, pattern) => {
    const started = Date.now();
    let error;
    await assert.rejects(
      promise.catch((e) => {
        error = e;
        throw e;
      }),
      pattern,
    );
    const took = Date.now() - started;
    assert.ok(took < limitMs, `failed after ${took} ms`);
    return error;
  };

  it("fails an evaluation after its time-out, naming the window and the script", async () => {
    await within(
      10_000,
      desktop.app.probe.eval("return 41 + 1;", "main", { timeout: 1500 }),
      /^Error: no answer in 1500 ms to script in window main: return 41 \+ 1;$/,
    );
  });

  it("fails a wait at its deadline and says where the program stands", async () => {
    const error = await within(
      90_000,
      desktop.app.probe.waitFor("return true;", { timeout: 2000 }),
      /timed out after 2000 ms waiting in window main for: return true;/,
    );
    assert.match(error.message, /the program's last output:/);
    // Where gdb is installed and may attach, the program's main thread is read.
    if (error.message.includes("main thread of"))
      assert.match(error.message, /main thread of quorvane\S* \d+:\n {4}#0 /);
  });

  it("fails what is open when the program ends, and every request after", async () => {
    const open = within(
      5000,
      desktop.app.probe.windows(),
      /the program closed the probe before answering windows/,
    );
    process.kill(desktop.app.child.pid, "SIGKILL");
    await desktop.app.exited;
    await open;
    await within(1000, desktop.app.probe.eval("return 1;"), /cannot ask for script in window main/);
  });
});
