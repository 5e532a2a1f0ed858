// Which session tokens the hub admits: the same as the other stand-ins. A
// token that the sign-in stand-in signed is admitted while it has not expired
// by the hub's clock and names an account; the demo account's fixed token is
// admitted when the hub runs for the demo. A token anyone else made up, or
// one altered after signing, is not.

import { demoAccount } from "../core/state.mjs";
import { subjectOf, verifyToken } from "../lib/token.mjs";

/** A test for a token, judged at `now()` (milliseconds of the hub's clock). */
export function tokenCheck({ demo = false, now = Date.now } = {}) {
  return (token) => {
    if (demo && token === demoAccount.token) return true;
    const claims = verifyToken(token, { nowSeconds: now() / 1000 });
    return claims !== null && subjectOf(claims) !== null;
  };
}
