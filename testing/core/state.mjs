// What the core stand-in knows: its clock and its accounts. Routes read it;
// the test controls change the clock. Later routes keep their records here
// (rosters, presence, leases, schedules) so that every route sees one world.

import { subjectOf, unsignedToken, verifyToken } from "../lib/token.mjs";

// The page reads a token's claims without checking its signature, so the
// fixed demo token needs none; tokens that the sign-in stand-in issues are
// signed and checked here.
export { unsignedToken };

const DEMO_SUBJECT = "5f0c7a2e-9b41-4d3a-8e6f-1c2d3e4f5a6b";

/**
 * The account that `make run` signs in with. Its token is fixed (issued
 * 2026-01-01, expiring 2100-01-01) so that tests can name it.
 */
export const demoAccount = Object.freeze({
  subject: DEMO_SUBJECT,
  name: "Demo Operator",
  email: "demo.operator@quorvane.test",
  token: unsignedToken({
    supertokens_id: DEMO_SUBJECT,
    name: "Demo Operator",
    email: "demo.operator@quorvane.test",
    iat: 1767225600,
    exp: 4102444800,
  }),
});

export function createState({ demo = false } = {}) {
  let clockOffsetMs = 0;
  const accounts = new Map();
  if (demo) accounts.set(demoAccount.token, demoAccount);

  const now = () => Date.now() + clockOffsetMs;

  return {
    /** Server time in milliseconds since the epoch: real time plus the offset. */
    now,
    setClockOffset(ms) {
      if (!Number.isFinite(ms)) throw new TypeError(`clock offset must be a finite number: ${ms}`);
      clockOffsetMs = ms;
    },

    /** Accounts by session token. */
    accounts,

    /**
     * The account whose token a request carries as "Bearer <token>", or null.
     * Only the token identifies the caller, as with the real service: a
     * known token, or one that the sign-in stand-in signed, that has not
     * expired by this stand-in's clock and whose subject is a known account.
     */
    accountFor(headers) {
      const match = /^Bearer (.+)$/.exec(headers.authorization ?? "");
      if (!match) return null;
      const known = accounts.get(match[1]);
      if (known) return known;
      const claims = verifyToken(match[1], { nowSeconds: now() / 1000 });
      const subject = claims && subjectOf(claims);
      if (!subject) return null;
      for (const account of accounts.values()) {
        if (account.subject === subject) return account;
      }
      return null;
    },

    /** Back to a fresh clock; the accounts stay. */
    reset() {
      clockOffsetMs = 0;
    },
  };
}
