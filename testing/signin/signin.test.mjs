import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";

import { createState, demoAccount } from "../core/state.mjs";
import { standInForSuite } from "../lib/suite.mjs";
import { readToken, verifyToken } from "../lib/token.mjs";
import {
  DEMO_PASSWORD,
  SESSION_COOKIE,
  startSignIn,
  UNKNOWN_REDIRECT,
  WRONG_CREDENTIALS,
} from "./index.mjs";

const STATE = "ab".repeat(32);
const CALLBACK = `tormvale-wendrell://auth?state=${STATE}`;

function pageUrl(origin, redirect = CALLBACK, extra = {}) {
  const query = new URLSearchParams({ auth_redirect: redirect, ...extra });
  return `${origin}/?${query}`;
}

function signIn(origin, fields, cookie) {
  return fetch(`${origin}/sign-in`, {
    method: "POST",
    redirect: "manual",
    headers: {
      "Content-Type": "application/x-www-form-urlencoded",
      ...(cookie ? { Cookie: cookie } : {}),
    },
    body: new URLSearchParams({
      auth_redirect: CALLBACK,
      email: demoAccount.email,
      password: DEMO_PASSWORD,
      ...fields,
    }),
  });
}

function sessionCookie(response) {
  const header = response.headers.get("set-cookie");
  return header ? header.split(";")[0] : null;
}

function pageState(html) {
  return /<main data-state="([^"]+)"/.exec(html)?.[1] ?? null;
}

describe("sign-in stand-in", () => {
  const service = standInForSuite(() => startSignIn({ port: 0, demo: true }));
  beforeEach(() => service.controls.reset());

  test("serves the sign-in form on loopback, filled in with the demo operator", async () => {
    assert.match(service.origin, /^http:\/\/127\.0\.0\.1:\d+$/);
    const response = await fetch(pageUrl(service.origin));
    assert.equal(response.status, 200);
    assert.equal(response.headers.get("content-type"), "text/html; charset=utf-8");
    assert.equal(response.headers.get("cache-control"), "no-store");
    const html = await response.text();
    assert.equal(pageState(html), "signed-out");
    assert.match(html, /<button type="submit">Sign in<\/button>/);
    assert.match(
      html,
      new RegExp(`name="auth_redirect" value="${CALLBACK.replace(/[?]/g, "\\?")}"`),
    );
    assert.match(html, /id="email"[^>]*value="demo\.operator@quorvane\.test"/);
  });

  test("signs the operator in and redirects to the callback with the token and the state", async () => {
    const response = await signIn(service.origin, {});
    assert.equal(response.status, 302);
    const location = new URL(response.headers.get("location"));
    assert.equal(location.protocol, "tormvale-wendrell:");
    assert.equal(location.host, "auth");
    assert.equal(location.pathname, "");
    assert.deepEqual(location.searchParams.getAll("state"), [STATE]);
    const [token] = location.searchParams.getAll("token");
    assert.equal(location.searchParams.getAll("token").length, 1);

    const { claims } = readToken(token);
    assert.equal(claims.supertokens_id, demoAccount.subject);
    assert.equal(claims.name, demoAccount.name);
    assert.equal(claims.email, demoAccount.email);
    assert.ok(Math.abs(claims.iat - Date.now() / 1000) < 5);
    assert.ok(claims.exp > claims.iat);
    assert.ok(verifyToken(token));
    // The core stand-in knows the operator by this token.
    assert.equal(
      createState({ demo: true }).accountFor({ authorization: `Bearer ${token}` }),
      demoAccount,
    );

    const cookie = response.headers.get("set-cookie");
    assert.match(
      cookie,
      new RegExp(`^${SESSION_COOKIE}=[0-9a-f]{32}; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax$`),
    );
    assert.deepEqual(
      service.controls.issued.map((i) => i.token),
      [token],
    );
  });

  test("hands over by script when asked to, with the address as data", async () => {
    for (const ask of [(c) => c.finishBy("script"), () => ({ finish: "script" })]) {
      service.controls.reset();
      const fields = ask(service.controls) ?? {};
      const response = await signIn(service.origin, fields);
      assert.equal(response.status, 200);
      const html = await response.text();
      const [target] = service.controls.issued.map((i) => i.target);
      assert.ok(target.startsWith(`${CALLBACK}&token=`));
      assert.ok(html.includes(`<script>location.href = ${JSON.stringify(target)};</script>`));
      assert.ok(sessionCookie(response));
    }
  });

  test("a known session cookie shows the operator as signed in and continues without the form", async () => {
    const cookie = sessionCookie(await signIn(service.origin, {}));
    const html = await (
      await fetch(pageUrl(service.origin), { headers: { Cookie: cookie } })
    ).text();
    assert.equal(pageState(html), "signed-in");
    assert.match(html, /Signed in as <span id="operator">Demo Operator<\/span>/);

    const next = await fetch(`${service.origin}/continue`, {
      method: "POST",
      redirect: "manual",
      headers: { "Content-Type": "application/x-www-form-urlencoded", Cookie: cookie },
      body: new URLSearchParams({ auth_redirect: CALLBACK }),
    });
    assert.equal(next.status, 302);
    assert.ok(verifyToken(new URL(next.headers.get("location")).searchParams.get("token")));
    assert.equal(service.controls.issued.length, 2);
  });

  for (const [name, cookie] of [
    ["no cookie", null],
    ["an unknown session", `${SESSION_COOKIE}=${"0".repeat(32)}`],
  ]) {
    test(`with ${name} the page shows the form and continuing is refused`, async () => {
      const html = await (
        await fetch(pageUrl(service.origin), { headers: cookie ? { Cookie: cookie } : {} })
      ).text();
      assert.equal(pageState(html), "signed-out");
      const next = await fetch(`${service.origin}/continue`, {
        method: "POST",
        redirect: "manual",
        headers: {
          "Content-Type": "application/x-www-form-urlencoded",
          ...(cookie ? { Cookie: cookie } : {}),
        },
        body: new URLSearchParams({ auth_redirect: CALLBACK }),
      });
      assert.equal(next.status, 401);
      assert.equal(service.controls.issued.length, 0);
    });
  }

  for (const [name, fields] of [
    ["a wrong password", { password: "nope" }],
    ["an unknown email", { email: "someone@quorvane.test" }],
    ["no password", { password: "" }],
  ]) {
    test(`${name} is refused with the form again and no session`, async () => {
      const response = await signIn(service.origin, fields);
      assert.equal(response.status, 401);
      assert.equal(response.headers.get("set-cookie"), null);
      const html = await response.text();
      assert.equal(pageState(html), "signed-out");
      assert.ok(html.includes(WRONG_CREDENTIALS));
      assert.equal(service.controls.issued.length, 0);
      assert.equal(service.controls.sessionCount, 0);
    });
  }

  for (const [name, redirect, allowed] of [
    ["the program's callback", "tormvale-wendrell://auth", true],
    ["a loopback page outside the program", "http://127.0.0.1:5173/", true],
    ["a localhost page", "http://localhost:4173/?x=1", true],
    ["another callback host", "tormvale-wendrell://evil?state=1", false],
    ["a remote page", "https://evil.example/", false],
    ["a loopback page on https with user information", "http://x@127.0.0.1:5173/", false],
    ["a script address", "javascript:alert(1)", false],
    ["nothing", "", false],
  ]) {
    test(`the redirect target ${name} is ${allowed ? "served" : "refused"}`, async () => {
      const get = await fetch(pageUrl(service.origin, redirect));
      const post = await signIn(service.origin, { auth_redirect: redirect });
      if (allowed) {
        assert.equal(get.status, 200);
        assert.equal(post.status, 302);
        assert.ok(
          post.headers.get("location").startsWith(new URL(redirect).href.replace(/\?.*$/, "")),
        );
      } else {
        for (const response of [get, post]) {
          assert.equal(response.status, 400);
          assert.ok((await response.text()).includes(UNKNOWN_REDIRECT));
        }
        assert.equal(service.controls.issued.length, 0);
      }
    });
  }

  test("values from the request never become markup or script", async () => {
    const hostile = `tormvale-wendrell://auth?state="><script>alert(1)</script>'&x`;
    const html = await (await fetch(pageUrl(service.origin, hostile))).text();
    assert.equal(html.includes("<script>"), false);
    assert.ok(
      html.includes(
        `value="tormvale-wendrell://auth?state=%22%3E%3Cscript%3Ealert(1)%3C/script%3E&#39;&amp;x"`,
      ),
    );

    service.controls.addOperator({
      subject: "op-3",
      name: "<b>Third</b>",
      email: "third@quorvane.test",
      password: "pw",
    });
    const cookie = sessionCookie(
      await signIn(service.origin, { email: "third@quorvane.test", password: "pw" }),
    );
    const signedIn = await (
      await fetch(pageUrl(service.origin), { headers: { Cookie: cookie } })
    ).text();
    assert.ok(signedIn.includes('<span id="operator">&lt;b&gt;Third&lt;/b&gt;</span>'));

    const response = await signIn(service.origin, {
      auth_redirect: "tormvale-wendrell://auth?x=</script><b>",
      finish: "script",
    });
    const page = await response.text();
    assert.equal(page.match(/<\/script>/g).length, 1);
  });

  test("issues tokens with `sub` and for added operators", async () => {
    service.controls.subjectClaim("sub");
    service.controls.addOperator({
      subject: "op-2",
      name: "Second",
      email: "second@quorvane.test",
      password: "pw",
    });
    const response = await signIn(service.origin, {
      email: "second@quorvane.test",
      password: "pw",
    });
    const { claims } = readToken(
      new URL(response.headers.get("location")).searchParams.get("token"),
    );
    assert.equal(claims.sub, "op-2");
    assert.equal("supertokens_id" in claims, false);
    assert.throws(() => service.controls.subjectClaim("uid"), RangeError);
    assert.throws(() => service.controls.finishBy("popup"), RangeError);
  });

  test("answers unknown pages with 404", async () => {
    for (const [method, path] of [
      ["GET", "/elsewhere"],
      ["POST", "/"],
      ["GET", "/sign-in"],
    ]) {
      const response = await fetch(
        `${service.origin}${path}?auth_redirect=${encodeURIComponent(CALLBACK)}`,
        { method },
      );
      assert.equal(response.status, 404, `${method} ${path}`);
    }
  });
});

describe("sign-in stand-in without the demo operator", () => {
  test("knows nobody, fills in nothing, and stops", async () => {
    const service = await startSignIn({ port: 0 });
    try {
      const html = await (await fetch(pageUrl(service.origin))).text();
      assert.match(html, /id="email"[^>]*value=""/);
      assert.equal((await signIn(service.origin, {})).status, 401);
    } finally {
      await service.stop();
    }
    await assert.rejects(fetch(pageUrl(service.origin)), TypeError);
  });
});
