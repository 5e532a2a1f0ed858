import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";

import { demoAccount } from "../core/state.mjs";
import { demoBindings, demoProfiles } from "../hub/profiles.mjs";
import { standInForSuite } from "../lib/suite.mjs";
import { issueSessionToken, mintToken } from "../lib/token.mjs";
import { until } from "../lib/until.mjs";
import { MAX_BODY_BYTES, startWorkshop } from "./index.mjs";
import { DEMO_SAVED_AT, demoConfig } from "./setups.mjs";

const ROBOT = "TSD-9651";
const operator = {
  subject: "a1b2c3d4-0000-4000-8000-000000000001",
  name: "Ada",
  email: "ada@x.test",
};
const token = issueSessionToken(operator);

const emptyConfig = () => ({
  widgets: { servo: "native" },
  bindings: {},
  control_keys: {},
  shortcuts: [],
});

function setupUrl(workshop, robotId = ROBOT) {
  return `${workshop.origin}/api/device/${encodeURIComponent(robotId)}/control-quorvane`;
}

function headers(withToken = token, extra = {}) {
  return {
    Accept: "application/json",
    Authorization: `Bearer ${withToken}`,
    rid: "session",
    "st-auth-mode": "header",
    ...extra,
  };
}

async function read(workshop, { robotId, withToken } = {}) {
  const response = await fetch(setupUrl(workshop, robotId), { headers: headers(withToken) });
  return { status: response.status, body: await response.json() };
}

async function save(workshop, baseRevision, config, { robotId, withToken, raw } = {}) {
  const response = await fetch(setupUrl(workshop, robotId), {
    method: "PUT",
    headers: headers(withToken, { "Content-Type": "application/json" }),
    body: raw ?? JSON.stringify({ base_revision: baseRevision, config }),
  });
  return { status: response.status, body: await response.json() };
}

describe("workshop stand-in: setups and revisions", () => {
  const workshop = standInForSuite(() => startWorkshop({ port: 0 }));
  beforeEach(() => workshop.controls.reset());

  test("a robot without a saved setup answers no setup, its profiles and board", async () => {
    const { status, body } = await read(workshop);
    assert.equal(status, 200);
    assert.deepEqual(body, {
      success: true,
      control_quorvane: null,
      can_edit: true,
      board_preset: "tessirod_v05_p4",
      profiles: demoProfiles.map((entry) => entry.profile),
    });
  });

  test("a save over revision 0 becomes revision 1, then 2, and is read back", async () => {
    const config = {
      ...emptyConfig(),
      bindings: { "motion.forward": "motion.forward" },
      shortcuts: [
        {
          id: "b",
          key: "B",
          behavior: "hold",
          profile_id: "beacon.on",
          off_profile_id: "",
          label: "",
        },
      ],
    };
    const first = await save(workshop, 0, config);
    assert.equal(first.status, 200);
    assert.equal(first.body.success, true);
    assert.equal(first.body.control_quorvane.revision, 1);
    assert.ok(!Number.isNaN(Date.parse(first.body.control_quorvane.updated_at)));
    assert.deepEqual(first.body.control_quorvane.bindings, config.bindings);

    const second = await save(workshop, 1, emptyConfig());
    assert.equal(second.body.control_quorvane.revision, 2);
    const { body } = await read(workshop);
    assert.equal(body.control_quorvane.revision, 2);
    assert.deepEqual(body.control_quorvane.bindings, {});
    assert.deepEqual(workshop.controls.setupOf(ROBOT), body.control_quorvane);
  });

  test("a save over an older revision is refused with 409 and the stored setup", async () => {
    await save(workshop, 0, emptyConfig());
    const other = workshop.controls.saveAsAnotherClient(ROBOT, {
      ...emptyConfig(),
      bindings: { "motion.brake": "motion.brake" },
    });
    assert.equal(other.revision, 2);

    const stale = await save(workshop, 1, emptyConfig());
    assert.equal(stale.status, 409);
    assert.equal(stale.body.success, false);
    assert.equal(typeof stale.body.error.message, "string");
    assert.deepEqual(stale.body.control_quorvane, other);
    assert.equal(workshop.controls.setupOf(ROBOT).revision, 2);

    // A base ahead of the stored revision is as stale as one behind it.
    assert.equal((await save(workshop, 7, emptyConfig())).status, 409);
    assert.equal((await save(workshop, 2, emptyConfig())).status, 200);
  });

  test("a save over revision 3 when nothing is stored conflicts with no setup", async () => {
    const { status, body } = await save(workshop, 3, emptyConfig());
    assert.equal(status, 409);
    assert.equal(body.control_quorvane, null);
  });

  const shortcut = (n, extra = {}) => ({
    id: `s${n}`,
    key: "BCEFGHIJKLMNOPQRTUVXYZ0123456789"[n % 32],
    behavior: "trigger",
    profile_id: "beacon.on",
    off_profile_id: "",
    label: "",
    ...extra,
  });
  const withConfig = (change) => ({ base_revision: 0, config: { ...emptyConfig(), ...change } });

  for (const [name, body] of [
    ["a body that is no JSON", "{base_revision: 0"],
    ["a body that is a list", "[]"],
    ["no base revision", JSON.stringify({ config: emptyConfig() })],
    ["a negative base revision", JSON.stringify({ base_revision: -1, config: emptyConfig() })],
    ["a base revision as a text", JSON.stringify({ base_revision: "0", config: emptyConfig() })],
    ["a fractional base revision", JSON.stringify({ base_revision: 0.5, config: emptyConfig() })],
    ["no config", JSON.stringify({ base_revision: 0 })],
    ["a config that is a list", JSON.stringify({ base_revision: 0, config: [] })],
    ["an unknown config member", JSON.stringify(withConfig({ extra: 1 }))],
    [
      "a missing config member",
      JSON.stringify({
        base_revision: 0,
        config: { widgets: { servo: "native" }, bindings: {}, shortcuts: [] },
      }),
    ],
    ["an unknown servo widget", JSON.stringify(withConfig({ widgets: { servo: "dial" } }))],
    [
      "a binding of an unknown control",
      JSON.stringify(withConfig({ bindings: { "motion.jump": "x" } })),
    ],
    [
      "a binding of a legacy light key",
      JSON.stringify(withConfig({ bindings: { headlight_1: "x" } })),
    ],
    ["an empty binding", JSON.stringify(withConfig({ bindings: { "motion.brake": "" } }))],
    [
      "a binding of 129 characters",
      JSON.stringify(withConfig({ bindings: { "motion.brake": "x".repeat(129) } })),
    ],
    ["a binding that is no text", JSON.stringify(withConfig({ bindings: { "motion.brake": 3 } }))],
    ["control keys that are a list", JSON.stringify(withConfig({ control_keys: [] }))],
    [
      "33 shortcuts",
      JSON.stringify(
        withConfig({
          shortcuts: Array.from({ length: 33 }, (_, n) => shortcut(n, { id: `x${n}` })),
        }),
      ),
    ],
    [
      "a shortcut on a drive key",
      JSON.stringify(withConfig({ shortcuts: [shortcut(0, { key: "W" })] })),
    ],
    [
      "two shortcuts on one key",
      JSON.stringify(withConfig({ shortcuts: [shortcut(0), shortcut(1, { key: "B" })] })),
    ],
    [
      "two shortcuts with one id",
      JSON.stringify(withConfig({ shortcuts: [shortcut(0), shortcut(1, { id: "s0" })] })),
    ],
    [
      "a shortcut id of the wrong shape",
      JSON.stringify(withConfig({ shortcuts: [shortcut(0, { id: "-x" })] })),
    ],
    [
      "an unknown behaviour",
      JSON.stringify(withConfig({ shortcuts: [shortcut(0, { behavior: "latch" })] })),
    ],
    [
      "a label with a tab",
      JSON.stringify(withConfig({ shortcuts: [shortcut(0, { label: "a\tb" })] })),
    ],
    [
      "a label of 49 characters",
      JSON.stringify(withConfig({ shortcuts: [shortcut(0, { label: "L".repeat(49) })] })),
    ],
    [
      "a missing off profile",
      JSON.stringify(withConfig({ shortcuts: [{ ...shortcut(0), off_profile_id: undefined }] })),
    ],
  ]) {
    test(`a save with ${name} is rejected whole`, async () => {
      const { status, body: answer } = await save(workshop, 0, null, { raw: body });
      assert.equal(status, 400);
      assert.equal(answer.success, false);
      assert.match(answer.error.message, /^Rejected setup: /);
      assert.equal(workshop.controls.setupOf(ROBOT), null);
    });
  }

  test("a setup of 32 shortcuts with every control bound is accepted", async () => {
    const config = {
      widgets: { servo: "servo-slider" },
      bindings: { ...demoBindings },
      control_keys: {},
      shortcuts: Array.from({ length: 32 }, (_, n) => shortcut(n, { label: "L".repeat(48) })),
    };
    const { status, body } = await save(workshop, 0, config);
    assert.equal(status, 200);
    assert.equal(body.control_quorvane.shortcuts.length, 32);
    assert.equal(Object.keys(body.control_quorvane.bindings).length, 28);
  });

  test("a save larger than the limit is refused with 413", async () => {
    const raw = JSON.stringify({
      base_revision: 0,
      config: emptyConfig(),
      pad: "x".repeat(MAX_BODY_BYTES),
    });
    const { status } = await save(workshop, 0, null, { raw });
    assert.equal(status, 413);
    assert.equal(workshop.controls.setupOf(ROBOT), null);
  });

  test("a user who may not edit reads the setup but cannot save it", async () => {
    workshop.controls.setCanEdit(ROBOT, false);
    assert.equal((await read(workshop)).body.can_edit, false);
    const { status } = await save(workshop, 0, emptyConfig());
    assert.equal(status, 403);
    assert.equal(workshop.controls.setupOf(ROBOT), null);
  });

  test("a forbidden robot refuses reads and saves", async () => {
    workshop.controls.setForbidden(ROBOT, true);
    assert.equal((await read(workshop)).status, 403);
    assert.equal((await save(workshop, 0, emptyConfig())).status, 403);
    assert.equal((await read(workshop, { robotId: "TSD-1851" })).status, 200);
  });

  test("an unknown robot and an unknown path answer 404", async () => {
    const unknown = await read(workshop, { robotId: "TSD-0000" });
    assert.equal(unknown.status, 404);
    assert.equal(unknown.body.success, false);
    const response = await fetch(`${workshop.origin}/api/device/${ROBOT}/other`, {
      headers: headers(),
    });
    assert.equal(response.status, 404);
  });

  test("another method answers 405 with the allowed ones", async () => {
    const response = await fetch(setupUrl(workshop), { method: "POST", headers: headers() });
    assert.equal(response.status, 405);
    assert.equal(response.headers.get("allow"), "GET, PUT");
  });

  for (const [name, withToken] of [
    ["no token", null],
    [
      "a forged token",
      mintToken({ sub: operator.subject, exp: 4102444800 }, { key: "another key" }),
    ],
    [
      "an expired token",
      issueSessionToken(operator, { nowSeconds: 1_000_000, lifetimeSeconds: 60 }),
    ],
    ["a token without a subject", mintToken({ exp: 4102444800 })],
    ["the demo token outside the demo", demoAccount.token],
  ]) {
    test(`a request with ${name} answers 401`, async () => {
      const response = await fetch(setupUrl(workshop), {
        headers: withToken === null ? {} : headers(withToken),
      });
      assert.equal(response.status, 401);
      assert.equal((await response.json()).success, false);
    });
  }
});

describe("workshop stand-in: demo", () => {
  const workshop = standInForSuite(() => startWorkshop({ port: 0, demo: true }));

  test("serves every demo robot a setup that binds motion, lights, servo and shortcuts", async () => {
    for (const robotId of ["TSD-9651", "TSD-1851"]) {
      const { status, body } = await read(workshop, { robotId, withToken: demoAccount.token });
      assert.equal(status, 200);
      assert.deepEqual(body.control_quorvane, {
        revision: 1,
        updated_at: DEMO_SAVED_AT,
        ...demoConfig,
      });
    }
  });

  test("binds only profiles that the hub's robot has", () => {
    const ids = new Set(demoProfiles.map((entry) => entry.profile.id));
    const used = [
      ...Object.values(demoConfig.bindings),
      ...demoConfig.shortcuts.flatMap((s) => [s.profile_id, s.off_profile_id]),
    ];
    assert.deepEqual(
      used.filter((id) => !ids.has(id)),
      [],
    );
    for (const control of [
      "motion.forward",
      "motion.brake",
      "servo.angle",
      "headlight_1.100",
      "auxlight_2.off",
    ]) {
      assert.ok(demoConfig.bindings[control], `${control} is bound`);
    }
  });

  test("admits the sign-in stand-in's tokens beside the demo token", async () => {
    assert.equal((await read(workshop)).status, 200);
  });
});

describe("workshop stand-in: CORS", () => {
  const workshop = standInForSuite(() => startWorkshop({ port: 0 }));

  for (const origin of ["quorvane://localhost", "http://127.0.0.1:5173", "http://localhost:4000"]) {
    test(`answers the page at ${origin}, preflight and request`, async () => {
      const preflight = await fetch(setupUrl(workshop), {
        method: "OPTIONS",
        headers: {
          Origin: origin,
          "Access-Control-Request-Method": "PUT",
          "Access-Control-Request-Headers": "authorization,rid,st-auth-mode,content-type,accept",
        },
      });
      assert.equal(preflight.status, 204);
      assert.equal(preflight.headers.get("access-control-allow-origin"), origin);
      assert.match(preflight.headers.get("access-control-allow-methods"), /PUT/);
      assert.equal(
        preflight.headers.get("access-control-allow-headers"),
        "Authorization, rid, st-auth-mode, Content-Type, Accept",
      );
      const response = await fetch(setupUrl(workshop), {
        headers: headers(token, { Origin: origin }),
      });
      assert.equal(response.headers.get("access-control-allow-origin"), origin);
      assert.equal(response.headers.get("cache-control"), "no-store");
    });
  }

  test("gives another origin no CORS headers", async () => {
    const response = await fetch(setupUrl(workshop), {
      headers: headers(token, { Origin: "https://elsewhere.example" }),
    });
    assert.equal(response.headers.get("access-control-allow-origin"), null);
  });
});

describe("workshop stand-in: test controls", () => {
  const workshop = standInForSuite(() => startWorkshop({ port: 0 }));
  beforeEach(() => workshop.controls.reset());

  test("failNext answers once, in order, and only the method it names", async () => {
    workshop.controls.failNext(503);
    workshop.controls.failNext(
      409,
      { success: false, control_quorvane: { revision: 9 } },
      { method: "PUT" },
    );
    workshop.controls.failNext(500, "upstream went away");

    const first = await read(workshop);
    assert.equal(first.status, 503);
    assert.deepEqual(first.body, { success: false, error: { message: "Service Unavailable" } });

    const text = await fetch(setupUrl(workshop), { headers: headers() });
    assert.equal(text.status, 500);
    assert.equal(await text.text(), "upstream went away");

    const conflict = await save(workshop, 0, emptyConfig());
    assert.equal(conflict.status, 409);
    assert.equal(conflict.body.control_quorvane.revision, 9);
    assert.equal((await read(workshop)).status, 200);
  });

  for (const kind of ["html", "json"]) {
    test(`malformNext sends a ${kind} body that is no valid JSON`, async () => {
      workshop.controls.malformNext(kind, 200);
      const response = await fetch(setupUrl(workshop), { headers: headers() });
      assert.equal(response.status, 200);
      await assert.rejects(response.json(), SyntaxError);
    });
  }

  test("delay answers late and ends with 0", async () => {
    workshop.controls.delay(150);
    const started = Date.now();
    assert.equal((await read(workshop)).status, 200);
    assert.ok(Date.now() - started >= 145);
    workshop.controls.delay(0);
    assert.equal(
      (await fetch(setupUrl(workshop), { headers: headers(), signal: AbortSignal.timeout(5_000) }))
        .status,
      200,
    );
  });

  test("hang leaves matching requests unanswered while others are answered", async () => {
    workshop.controls.hang({ method: "PUT" });
    const hung = save(workshop, 0, emptyConfig());
    hung.catch(() => {});
    await until(() => workshop.controls.requests.some((r) => r.method === "PUT"), {
      what: "the save",
    });
    assert.equal((await read(workshop)).status, 200);
    assert.equal(workshop.controls.setupOf(ROBOT), null);
  });

  test("the request log keeps the method, path, headers and body", async () => {
    await save(workshop, 0, emptyConfig());
    const [entry] = workshop.controls.requests;
    assert.equal(entry.method, "PUT");
    assert.equal(entry.path, `/api/device/${ROBOT}/control-quorvane`);
    assert.equal(entry.headers.authorization, `Bearer ${token}`);
    assert.equal(entry.headers["content-type"], "application/json");
    assert.deepEqual(JSON.parse(entry.body), { base_revision: 0, config: emptyConfig() });
  });

  test("reset restores the first setups and rights", async () => {
    await save(workshop, 0, emptyConfig());
    workshop.controls.setCanEdit(ROBOT, false);
    workshop.controls.reset();
    assert.equal(workshop.controls.setupOf(ROBOT), null);
    assert.equal((await read(workshop)).body.can_edit, true);
  });

  for (const [name, call, error] of [
    ["a status out of range", (c) => c.failNext(99), RangeError],
    ["an unknown malformed kind", (c) => c.malformNext("xml"), RangeError],
    ["a negative delay", (c) => c.delay(-1), RangeError],
    ["an unknown robot", (c) => c.setCanEdit("TSD-0000", false), RangeError],
    [
      "a malformed setup of another client",
      (c) => c.saveAsAnotherClient(ROBOT, { widgets: {} }),
      TypeError,
    ],
  ]) {
    test(`a bad control call is refused at once: ${name}`, () => {
      assert.throws(() => call(workshop.controls), error);
    });
  }

  test("stop ends a hung request", { timeout: 5_000 }, async () => {
    const own = await startWorkshop({ port: 0 });
    own.controls.hang();
    const pending = fetch(setupUrl(own), { headers: headers() });
    pending.catch(() => {});
    await until(() => own.controls.requests.length === 1, { what: "the request to arrive" });
    await own.stop();
    await assert.rejects(pending, TypeError);
  });
});
