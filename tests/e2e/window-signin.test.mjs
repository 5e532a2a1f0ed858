// The sign-in window in the real program against the stand-ins on the local
// profile's ports: the address check, window auth as the child of window
// main, its navigation filter, the hand-over of the callback to window main
// (by an HTTP redirect and by script) with the close 600 ms later, and the
// clearing of the maker's cookies.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { demoAccount } from "../../testing/core/state.mjs";
import { startServices } from "../../testing/services.mjs";
import { repoRoot } from "./lib/paths.mjs";
import { startDesktop } from "./lib/window.mjs";

const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));
const INVALID = "Invalid authentication address.";
const CLOSE_DELAY_MS = 600;

/** The sign-in page's address as the page builds it inside the program. */
function signInUrl(state) {
  return `${deployment.signIn}?auth_redirect=${encodeURIComponent(`tormvale-wendrell://auth?state=${state}`)}`;
}

const stateOf = (n) => n.toString(16).padStart(2, "0").repeat(32);

describe("the sign-in window", () => {
  let desktop, services, signIn, core, app;

  const windows = () => app.probe.windows();
  const authWindow = async () => (await windows()).find((w) => w.label === "auth") ?? null;
  const cookies = () => app.probe.request({ op: "cookies" });

  /** Waits until window auth shows a sign-in stand-in page in the state named. */
  const authPage = (state) =>
    app.probe.waitFor(
      `return document.querySelector("main")?.dataset.state === ${JSON.stringify(state)}`,
      {
        window: "auth",
      },
    );

  /** Waits for the next callback event in window main and when it came. */
  async function nextCallback(count) {
    return app.probe.waitFor(
      `return window.__authEvents.length >= ${count} ? window.__authEvents[${count - 1}] : null`,
    );
  }

  /** Waits until window auth is gone and gives the time it was seen gone. */
  /**
   * Window auth closed the delay after the hand-over: the hand-over follows
   * the submit, so the close comes at least the delay after it, and the page
   * saw the callback before the close by at most the delay and a margin. The
   * page's own moment of seeing it may lag the hand-over on a loaded
   * machine, so it bounds only the late side.
   */
  function closedInTime(submitted, event, gone) {
    assert.ok(gone - submitted >= CLOSE_DELAY_MS, `closed ${gone - submitted} ms after the submit`);
    assert.ok(gone - event.at < CLOSE_DELAY_MS + 2000, `closed after ${gone - event.at} ms`);
  }
  async function authGone() {
    const deadline = Date.now() + 5000;
    while (await authWindow()) {
      if (Date.now() > deadline) throw new Error("window auth did not close");
      await new Promise((r) => setTimeout(r, 20));
    }
    return Date.now();
  }

  /** Checks a handed-over callback: its address, state and a token the core stand-in accepts. */
  function checkCallback(event, state) {
    assert.equal(event.event, "auth-window-callback");
    const url = new URL(event.payload);
    assert.equal(url.protocol, "tormvale-wendrell:");
    assert.equal(url.host, "auth");
    assert.deepEqual(url.searchParams.getAll("state"), [state]);
    const token = url.searchParams.get("token");
    assert.equal(signIn.controls.issued.at(-1).token, token);
    assert.equal(core.state.accountFor({ authorization: `Bearer ${token}` }), demoAccount);
  }

  before(async () => {
    services = await startServices(deployment, { demo: true });
    signIn = services.list.find((s) => s.name === "signIn").server;
    core = services.list.find((s) => s.name === "core").server;
    desktop = await startDesktop();
    ({ app } = desktop);
    await app.probe.eval(`window.__authEvents = [];
      document.addEventListener("quorvane:event", (e) => {
        const m = JSON.parse(e.detail);
        if (m.event === "auth-window-callback") window.__authEvents.push({ ...m, at: Date.now() });
      });`);
  });

  after(async () => {
    await desktop?.stop();
    await services?.stop();
  });

  it("refuses every address outside the sign-in service and opens nothing", async () => {
    const sign = new URL(deployment.signIn);
    const refused = [
      `https://${sign.host}/`,
      `${deployment.core}/`,
      `http://localhost:${sign.port}/`,
      `http://operator@${sign.host}/`,
      `http://${sign.hostname}/`,
      "https://signin.tormvale.example/",
      "tormvale-wendrell://auth?token=t0k",
      "not a url",
      "",
    ];
    for (const url of refused) {
      assert.deepEqual(
        await app.probe.invoke("open_auth_window", { url }),
        { ok: false, error: INVALID },
        url,
      );
    }
    assert.deepEqual(await app.probe.invoke("open_auth_window", {}), {
      ok: false,
      error:
        "invalid args `url` for command `open_auth_window`: command open_auth_window missing required key url",
    });
    assert.match(
      (await app.probe.invoke("open_auth_window", { url: 7 })).error,
      /^invalid args `url` for command `open_auth_window`: /,
    );
    assert.deepEqual(
      (await windows()).map((w) => w.label),
      ["main"],
    );
    assert.equal(signIn.controls.requests.length, 0);
  });

  it("opens window auth as the child of window main on the sign-in page, without the bridge", async () => {
    assert.deepEqual(await app.probe.invoke("open_auth_window", { url: signInUrl(stateOf(1)) }), {
      ok: true,
      value: null,
    });
    await authPage("signed-out");
    const auth = await authWindow();
    assert.deepEqual(
      { title: auth.title, parent: auth.parent, visible: auth.visible, size: auth.size },
      { title: "TORMVALE AUTH", parent: "main", visible: true, size: [480, 760] },
    );
    assert.ok(auth.uri.startsWith(`${deployment.signIn}/?auth_redirect=`), auth.uri);

    const reach = await app.probe.eval(
      `let answered = false;
       document.addEventListener("quorvane:reply", () => { answered = true; });
       document.dispatchEvent(new CustomEvent("quorvane:invoke", { detail: JSON.stringify({ id: 1, cmd: "exit_app", args: {} }) }));
       await new Promise((r) => setTimeout(r, 300));
       const menu = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
       document.querySelector("h1").dispatchEvent(menu);
       return { answered, shell: typeof window.__QUORVANE_SHELL__, handler: typeof window.webkit?.messageHandlers?.quorvane, menuPrevented: menu.defaultPrevented };`,
      "auth",
    );
    assert.deepEqual(reach, {
      answered: false,
      shell: "undefined",
      handler: "undefined",
      menuPrevented: true,
    });
  });

  it("does not let the remote page in window auth read the program's files", async () => {
    const read = await app.probe.eval(
      `try {
         const r = await fetch("quorvane://localhost/index.html");
         return { read: true, allowed: r.headers.get("access-control-allow-origin") };
       } catch (e) {
         return { read: false };
       }`,
      "auth",
    );
    assert.deepEqual(read, { read: false });
  });

  it("navigates the open window again instead of opening a second one", async () => {
    assert.deepEqual(await app.probe.invoke("open_auth_window", { url: signInUrl(stateOf(2)) }), {
      ok: true,
      value: null,
    });
    await app.probe.waitFor(
      `return location.search.includes("${stateOf(2)}") && document.readyState === "complete"`,
      { window: "auth" },
    );
    assert.deepEqual((await windows()).map((w) => w.label).sort(), ["auth", "main"]);
  });

  it("keeps window auth on the sign-in service and opens no windows from it", async () => {
    const sign = new URL(deployment.signIn);
    const opened = await app.probe.eval(
      `const w = window.open(${JSON.stringify(signInUrl(stateOf(9)))}, "_blank");
       location.href = ${JSON.stringify(`http://localhost:${sign.port}/?auth_redirect=x`)};
       return w === null;`,
      "auth",
    );
    assert.equal(opened, true);
    // A later navigation inside the service proves the earlier one was
    // decided; the foreign one never reached the stand-in.
    await app.probe.invoke("open_auth_window", { url: signInUrl(stateOf(3)) });
    await app.probe.waitFor(
      `return location.search.includes("${stateOf(3)}") && document.readyState === "complete"`,
      { window: "auth" },
    );
    const hosts = signIn.controls.requests.map((r) => r.headers.host);
    assert.ok(
      hosts.every((h) => h === sign.host),
      hosts.join(" "),
    );
    assert.equal(
      signIn.controls.requests.some((r) => r.url.includes(stateOf(9))),
      false,
    );
    assert.deepEqual((await windows()).map((w) => w.label).sort(), ["auth", "main"]);
  });

  it("hands a redirected callback to window main and closes window auth 600 ms later", async () => {
    const submitted = Date.now();
    await app.probe.eval(
      `setTimeout(() => document.getElementById("sign-in").requestSubmit(), 0);`,
      "auth",
    );
    const event = await nextCallback(1);
    // Window auth stays while the page takes the callback: gone already is
    // a fault only if the delay since the submit has not yet passed.
    const stays = await authWindow();
    assert.ok(
      stays !== null || Date.now() - submitted >= CLOSE_DELAY_MS,
      "window auth closed before the delay",
    );
    checkCallback(event, stateOf(3));
    const gone = await authGone();
    closedInTime(submitted, event, gone);
    assert.equal(await app.probe.eval("return window.__authEvents.length"), 1);
  });

  it("shows the kept session on the next visit and hands over again", async () => {
    await app.probe.invoke("open_auth_window", { url: signInUrl(stateOf(4)) });
    await authPage("signed-in");
    assert.equal(
      await app.probe.eval(`return document.getElementById("operator").textContent`, "auth"),
      demoAccount.name,
    );
    await app.probe.eval(
      `setTimeout(() => document.getElementById("continue").requestSubmit(), 0);`,
      "auth",
    );
    checkCallback(await nextCallback(2), stateOf(4));
    await authGone();
  });

  it("forget_auth_session deletes the maker's cookies and leaves the others", async () => {
    for (const domain of ["elsewhere.test", "127.0.0.10"]) {
      await app.probe.request({ op: "add_cookie", name: "other", value: "1", domain, path: "/" });
    }
    const before = await cookies();
    assert.ok(
      before.some((c) => c.name === "tormvale_session" && c.domain === "127.0.0.1"),
      JSON.stringify(before),
    );

    assert.deepEqual(await app.probe.invoke("forget_auth_session"), { ok: true, value: null });
    const left = (await cookies()).map((c) => `${c.name}@${c.domain}`).sort();
    assert.deepEqual(left, ["other@127.0.0.10", "other@elsewhere.test"]);
  });

  it("after forgetting, the sign-in page asks again, and a scripted hand-over works too", async () => {
    signIn.controls.finishBy("script");
    await app.probe.invoke("open_auth_window", { url: signInUrl(stateOf(5)) });
    await authPage("signed-out");
    const submitted = Date.now();
    await app.probe.eval(
      `setTimeout(() => document.getElementById("sign-in").requestSubmit(), 0);`,
      "auth",
    );
    const event = await nextCallback(3);
    checkCallback(event, stateOf(5));
    const gone = await authGone();
    closedInTime(submitted, event, gone);
  });
});
