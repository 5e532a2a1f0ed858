import { describe, expect, it } from "vitest";
import { callbackUrl, makeToken, stateOf } from "../../test/tokens";
import { acceptAuthCallback, judgeAuthCallback, parseAuthCallback } from "./authCallback";
import type { AuthCallback } from "./types";

const token = makeToken({ sub: "acct-1", iat: 100, exp: 200 });
const state = stateOf(0xa5);
const other = stateOf(0x5a);

describe("parseAuthCallback", () => {
  it.each<[string, string, AuthCallback]>([
    ["token and state", `tormvale-wendrell://auth?token=${token}&state=${state}`, { token, state }],
    ["a token alone", `tormvale-wendrell://auth?token=${token}`, { token, state: null }],
    ["the path /", `tormvale-wendrell://auth/?state=${state}&token=${token}`, { token, state }],
    ["an upper-case scheme", `TORMVALE-WENDRELL://auth?token=${token}`, { token, state: null }],
    [
      "other parameters beside",
      `tormvale-wendrell://auth?x=1&token=${token}`,
      { token, state: null },
    ],
    [
      "whitespace around the URL and the token",
      `  \ttormvale-wendrell://auth?token=%20${token}%0A&state=${state}\n `,
      { token, state },
    ],
    ["a percent-encoded token", callbackUrl("a.b/c+d", state), { token: "a.b/c+d", state }],
  ])("reads %s", (_name, text, expected) => {
    expect(parseAuthCallback(text)).toEqual(expected);
  });

  it.each([
    ["another scheme", `https://auth?token=${token}`],
    ["a scheme that only starts alike", `tormvale-wendrell-x://auth?token=${token}`],
    ["another host", `tormvale-wendrell://login?token=${token}`],
    ["an upper-case host", `tormvale-wendrell://AUTH?token=${token}`],
    ["a host that only starts alike", `tormvale-wendrell://auth.evil.test?token=${token}`],
    ["the host as a path", `tormvale-wendrell://evil.test/auth?token=${token}`],
    ["no host", `tormvale-wendrell:auth?token=${token}`],
    ["an empty host", `tormvale-wendrell:///auth?token=${token}`],
    ["a path", `tormvale-wendrell://auth/callback?token=${token}`],
    ["a path of two slashes", `tormvale-wendrell://auth//?token=${token}`],
    ["a user name", `tormvale-wendrell://me@auth?token=${token}`],
    ["a user and password", `tormvale-wendrell://me:pw@auth?token=${token}`],
    ["a port", `tormvale-wendrell://auth:8080?token=${token}`],
    ["a fragment", `tormvale-wendrell://auth?token=${token}#x`],
    ["an empty fragment", `tormvale-wendrell://auth?token=${token}#`],
    ["the token in the fragment", `tormvale-wendrell://auth#token=${token}`],
    ["no token", `tormvale-wendrell://auth?state=${state}`],
    ["an empty token", `tormvale-wendrell://auth?token=&state=${state}`],
    ["a blank token", `tormvale-wendrell://auth?token=%20%09&state=${state}`],
    ["two tokens", `tormvale-wendrell://auth?token=${token}&token=${token}`],
    ["two states", `tormvale-wendrell://auth?token=${token}&state=${state}&state=${state}`],
    ["an upper-case state", `tormvale-wendrell://auth?token=${token}&state=${state.toUpperCase()}`],
    ["a short state", `tormvale-wendrell://auth?token=${token}&state=${state.slice(1)}`],
    ["a long state", `tormvale-wendrell://auth?token=${token}&state=${state}0`],
    ["a state that is not hex", `tormvale-wendrell://auth?token=${token}&state=${"g".repeat(64)}`],
    ["an empty state", `tormvale-wendrell://auth?token=${token}&state=`],
    ["text that is no URL", "not a url"],
    ["an empty text", ""],
    ["a script address", `javascript:alert(1)//tormvale-wendrell://auth?token=${token}`],
  ])("refuses %s", (_name, text) => {
    expect(parseAuthCallback(text)).toBeNull();
  });
});

describe("acceptAuthCallback", () => {
  const noSubject = makeToken({ name: "Ada" });

  it.each<[string, AuthCallback, string | null, boolean]>([
    ["the pending attempt's state", { token, state }, state, true],
    ["a stale attempt's state", { token, state: other }, state, false],
    ["no state while an attempt is pending", { token, state: null }, state, false],
    ["a state with no attempt pending (a repeat)", { token, state }, null, false],
    ["no state and no attempt", { token, state: null }, null, false],
    ["a token without subject", { token: noSubject, state }, state, false],
    ["a malformed token", { token: "a.b", state }, state, false],
  ])("for %s gives %s", (_name, callback, pending, expected) => {
    expect(acceptAuthCallback(callback, pending)).toBe(expected);
  });
});

describe("judgeAuthCallback", () => {
  it.each<[string, unknown, string | null, string]>([
    [
      "a payload that is not text",
      { url: callbackUrl(token, state) },
      state,
      "callback_invalid_url",
    ],
    [
      "a forged address",
      `tormvale-wendrell://evil?token=${token}&state=${state}`,
      state,
      "callback_invalid_url",
    ],
    [
      "a token without subject",
      callbackUrl(makeToken({}), state),
      state,
      "callback_invalid_credential",
    ],
    [
      "a token that is no token",
      callbackUrl("garbage", state),
      state,
      "callback_invalid_credential",
    ],
    ["another attempt's state", callbackUrl(token, other), state, "callback_unmatched_attempt"],
    ["no state", callbackUrl(token), state, "callback_unmatched_attempt"],
    ["no attempt pending", callbackUrl(token, state), null, "callback_unmatched_attempt"],
  ])("refuses %s", (_name, payload, pending, event) => {
    expect(judgeAuthCallback(payload, pending)).toEqual({ event });
  });

  it("takes the trimmed token of a matching callback", () => {
    expect(judgeAuthCallback(` ${callbackUrl(` ${token} `, state)} `, state)).toEqual({
      event: "callback_accepted",
      token,
    });
  });
});
