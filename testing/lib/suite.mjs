// One stand-in for all the tests of a `describe` block: started before the
// first test and stopped after the last, also when a test fails, so that no
// suite leaks a server.

import { after, before } from "node:test";

/**
 * Registers hooks on the enclosing suite that start a stand-in with `start()`
 * and stop it. Returns an object that takes on the stand-in's fields
 * (`origin`, `controls`, ...) once the suite begins; tests read it as the
 * stand-in itself.
 */
export function standInForSuite(start) {
  const standIn = {};
  before(async () => {
    Object.assign(standIn, await start());
  });
  after(async () => {
    await standIn.stop?.();
  });
  return standIn;
}
