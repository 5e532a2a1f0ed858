// The operator's session in the real program against the stand-ins on the
// local profile's ports, driven through the menu as an operator would: the
// account button opens window auth, the stand-in page signs the demo
// operator in, window main takes the callback, keeps the token and shows the
// operator; the account card signs out and the maker's cookies go; and a
// second launch of the program with a callback address as its only argument
// signs in the pending attempt. Screenshots at 1280 x 800 go under
// test-artifacts/.

import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { demoAccount } from "../../testing/core/state.mjs";
import { issueSessionToken } from "../../testing/lib/token.mjs";
import { startServices } from "../../testing/services.mjs";
import { artifactsDir } from "./lib/artifacts.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { bootTimeout, launch, makeHome, pageBooted, startBus, startDisplay } from "./lib/window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const tokenKey = "tormvale.auth_token";
const attemptKey = "tormvale.auth_attempt.v1";

const read = (key) => `return localStorage.getItem(${JSON.stringify(key)});`;

// React's click handlers run on a real click event dispatched on the button.
const clickAccess = `document.querySelector("button.operator-access").click(); return true;`;

const clickCardRow = (name) => `
  const row = [...document.querySelectorAll(".account-card button")]
    .find((b) => b.textContent === ${JSON.stringify(name)});
  row.click();
  return true;`;

/** The account button's title and what the menu says about the card. */
const accessState = `
  const button = document.querySelector("button.operator-access");
  if (!button) return null;
  return {
    title: button.querySelector(".glass-button-title")?.textContent ?? null,
    expanded: button.getAttribute("aria-expanded"),
    card: document.querySelector('[role="dialog"][aria-label="Citizen"]') !== null,
  };`;

describe("the operator's session in the program window", () => {
  let display, bus, home, services, signIn, core, app;

  const windows = () => app.probe.windows();
  const authWindow = async () => (await windows()).find((w) => w.label === "auth") ?? null;
  const cookies = () => app.probe.request({ op: "cookies" });

  /** Waits until the account button reads `title`. */
  const accessReads = (title) =>
    app.probe.waitFor(`${accessState.replace("return {", "const s = {")}
      return s.title === ${JSON.stringify(title)} ? s : null;`);

  /** Waits until window auth shows the stand-in's page in the state named. */
  const authPage = (state) =>
    app.probe.waitFor(`return document.querySelector("main")?.dataset.state === ${JSON.stringify(state)}`, {
      window: "auth",
    });

  async function authGone() {
    const deadline = Date.now() + 5000;
    while (await authWindow()) {
      if (Date.now() > deadline) throw new Error("window auth did not close");
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  async function screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    // Fonts loaded and every finite animation (the card sliding in, the
    // chevron turning) at its end; the menu's endless ones run on.
    await app.probe.eval(`await document.fonts.ready;
      const finite = document.getAnimations().filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime));
      await Promise.all(finite.map((a) => a.finished.catch(() => null)));
      return true;`);
    await app.probe.snapshot(path.join(artifactsDir, name));
  }

  before(async () => {
    display = await startDisplay();
    bus = await startBus();
    home = makeHome();
    services = await startServices(deployment, { demo: true });
    signIn = services.list.find((s) => s.name === "signIn").server;
    core = services.list.find((s) => s.name === "core").server;
    app = await launch({ display: display.display, bus: bus.address, home });
    await app.probe.waitFor(pageBooted, { timeout: bootTimeout });
    await app.probe.eval(`window.__callbacks = [];
      document.addEventListener("quorvane:event", (e) => {
        const m = JSON.parse(e.detail);
        if (m.event === "auth-window-callback" || m.event === "deep-link://new-url") {
          window.__callbacks.push(m.event);
        }
      });
      return true;`);
  });

  after(async () => {
    app?.probe?.close();
    await app?.stop();
    await services?.stop();
    await bus?.stop();
    await display?.stop();
    home?.remove();
  });

  it("signs in from the menu's AUTHENTICATE through window auth", async () => {
    assert.deepEqual(await accessReads("AUTHENTICATE"), {
      title: "AUTHENTICATE",
      expanded: null,
      card: false,
    });
    await app.probe.eval(clickAccess);
    await authPage("signed-out");

    const state = await app.probe.eval(read(attemptKey));
    assert.match(state, /^[a-f0-9]{64}$/);
    const auth = await authWindow();
    assert.equal(auth.parent, "main");
    const redirect = new URL(new URL(auth.uri).searchParams.get("auth_redirect"));
    assert.equal(`${redirect.protocol}//${redirect.host}`, "tormvale-wendrell://auth");
    assert.equal(redirect.searchParams.get("state"), state);

    await app.probe.eval(`setTimeout(() => document.getElementById("sign-in").requestSubmit(), 0); return true;`, "auth");
    const token = await app.probe.waitFor(`
      const token = localStorage.getItem(${JSON.stringify(tokenKey)});
      return window.__callbacks.length > 0 && token ? token : null;`);
    assert.deepEqual(await app.probe.eval("return window.__callbacks"), ["auth-window-callback"]);
    assert.equal(token, signIn.controls.issued.at(-1).token);
    assert.equal(core.state.accountFor({ authorization: `Bearer ${token}` }), demoAccount);
    assert.equal(await app.probe.eval(read(attemptKey)), null);
    await authGone();

    // The name comes from the token at once and from the profile once it loads.
    const shown = await accessReads(demoAccount.name);
    assert.deepEqual(shown, { title: demoAccount.name, expanded: "false", card: false });
  });

  it("opens the account card with the account id, and Escape closes it without leaving", async () => {
    await app.probe.eval(clickAccess);
    const card = await app.probe.waitFor(`
      const card = document.querySelector('[role="dialog"][aria-label="Citizen"]');
      const id = card?.querySelector(".account-card-id-value")?.textContent;
      return id && id !== "--" ? [...card.querySelectorAll("button")].map((b) => b.textContent) : null;`);
    const subject = demoAccount.subject;
    const shortId = subject.length > 20 ? `${subject.slice(0, 8)}…${subject.slice(-8)}` : subject;
    assert.deepEqual(card, [`HALVANE ID${shortId}`, "TORMVALE AUTH", "SIGN OUT"]);
    await screenshot("window-menu-account-card.png");

    const escaped = await app.probe.eval(`
      const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(escape);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return {
        consumed: escape.defaultPrevented,
        focus: document.activeElement?.classList.contains("operator-access") ?? false,
      };`);
    assert.deepEqual(escaped, { consumed: true, focus: true });
    assert.deepEqual(await app.probe.eval(accessState), {
      title: demoAccount.name,
      expanded: "false",
      card: false,
    });
    // Still running: the root never saw the key.
    assert.deepEqual(
      (await windows()).map((w) => w.label),
      ["main"],
    );
  });

  it("signs out from the card: the session is cleared and only the maker's cookies go", async () => {
    for (const domain of ["elsewhere.test", "127.0.0.10"]) {
      await app.probe.request({ op: "add_cookie", name: "other", value: "1", domain, path: "/" });
    }
    const before = await cookies();
    assert.ok(
      before.some((c) => c.domain === "127.0.0.1"),
      `the sign-in window left a cookie of the maker: ${JSON.stringify(before)}`,
    );

    await app.probe.eval(clickAccess);
    await app.probe.waitFor(`return document.querySelector(".account-card") !== null`);
    await app.probe.eval(clickCardRow("SIGN OUT"));
    await accessReads("AUTHENTICATE");
    assert.equal(await app.probe.eval(read(tokenKey)), null);
    assert.equal(await app.probe.eval(read(attemptKey)), null);
    assert.match(
      await app.probe.eval(`return sessionStorage.getItem("tormvale.last_explicit_logout_at")`),
      /^[1-9]\d*$/,
    );

    const deadline = Date.now() + 5000;
    let left;
    for (;;) {
      left = (await cookies()).map((c) => `${c.name}@${c.domain}`).sort();
      if (left.every((c) => !c.endsWith("@127.0.0.1")) || Date.now() > deadline) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.deepEqual(left, ["other@127.0.0.10", "other@elsewhere.test"]);
  });

  it("signs in the pending attempt from a second launch with the callback as its only argument", async () => {
    await app.probe.eval(clickAccess);
    const state = await app.probe.waitFor(read(attemptKey));
    assert.match(state, /^[a-f0-9]{64}$/);
    // The cookies are gone, so the sign-in page asks again.
    await authPage("signed-out");

    const token = issueSessionToken(demoAccount);
    const callback = new URL("tormvale-wendrell://auth");
    callback.searchParams.set("token", token);
    callback.searchParams.set("state", state);
    const second = await launch({
      display: display.display,
      bus: bus.address,
      home,
      probe: false,
      args: [callback.href],
    });
    assert.equal(await second.exited, 0);

    await app.probe.waitFor(`return localStorage.getItem(${JSON.stringify(tokenKey)}) === ${JSON.stringify(token)}`);
    assert.equal(await app.probe.eval(read(attemptKey)), null);
    assert.deepEqual((await app.probe.eval("return window.__callbacks")).at(-1), "deep-link://new-url");
    await accessReads(demoAccount.name);
    await screenshot("window-menu-signed-in.png");
  });

  it("opens the test drive from the dock and loads a robot's week from the core stand-in", async () => {
    await app.probe.eval(`document.querySelector("button.test-drive-strip").click(); return true;`);
    await app.probe.waitFor(`return document.querySelector(".test-drive-panel") !== null`);
    await app.probe.eval(`
      [...document.querySelectorAll("button.test-drive-tessirod")]
        .find((b) => b.getAttribute("aria-label") === "PELKOR TSD-9651").click();
      return true;`);
    // The choice enables the next key once React has drawn it.
    await app.probe.waitFor(`
      const next = [...document.querySelectorAll("button.test-drive-action")]
        .find((b) => b.textContent === "CHOOSE A TIME" && !b.disabled);
      next?.click();
      return next !== undefined;`);
    const counts = await app.probe.waitFor(`
      const counts = [...document.querySelectorAll(".test-drive-day-count")].map((e) => e.textContent);
      return counts.some((c) => / OPEN$/.test(c)) ? counts : null;`);
    assert.equal(counts.length, 7);
    await screenshot("window-test-drive-schedule.png");

    const escaped = await app.probe.eval(`
      const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(escape);
      await new Promise((r) => requestAnimationFrame(r));
      return { consumed: escape.defaultPrevented, open: document.querySelector(".test-drive-panel") !== null };`);
    assert.deepEqual(escaped, { consumed: true, open: false });
    assert.deepEqual(
      (await windows()).map((w) => w.label).filter((label) => label === "main"),
      ["main"],
    );
  });
});
