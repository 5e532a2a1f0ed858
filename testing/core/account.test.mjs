import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { mintToken } from "../lib/token.mjs";
import { startCore } from "./index.mjs";
import { DEMO_BADGE_ID, fleetOf } from "./roster.mjs";
import { demoAccount } from "./state.mjs";

const OTHER = Object.freeze({
  subject: "0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9",
  name: "Ines Varga",
  email: "ines@quorvane.test",
  token: mintToken({ supertokens_id: "0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9", name: "Ines Varga" }),
});

function bearer(token) {
  return { Authorization: `Bearer ${token}`, rid: "session", "st-auth-mode": "header" };
}

describe("core stand-in: account routes", () => {
  let core;
  let fleet;
  const get = (path, headers = {}) => fetch(`${core.origin}${path}`, { headers });

  before(async () => {
    core = await startCore({ port: 0, demo: true });
    core.state.accounts.set(OTHER.token, OTHER);
    fleet = fleetOf(core.state);
  });
  after(async () => {
    await core?.stop();
  });
  beforeEach(() => {
    core.controls.reset();
    fleet.reset();
  });

  for (const path of ["/v1/auth/profile", "/v1/me/devices"]) {
    for (const [label, headers] of [
      ["no token", {}],
      ["an unknown token", bearer("a.b.c")],
      ["a token not sent as Bearer", { Authorization: demoAccount.token }],
      [
        "a token signed with another key",
        bearer(mintToken({ sub: OTHER.subject }, { key: "forged" })),
      ],
    ]) {
      test(`${path} answers 401 to ${label}`, async () => {
        const response = await get(path, headers);
        assert.equal(response.status, 401);
        assert.deepEqual(await response.json(), { success: false, error: "Unauthorised." });
      });
    }
  }

  test("the profile names the token's account and its badge", async () => {
    const response = await get("/v1/auth/profile", bearer(demoAccount.token));
    assert.equal(response.status, 200);
    assert.deepEqual(await response.json(), {
      success: true,
      data: {
        supertokens_id: demoAccount.subject,
        name: "Demo Operator",
        email: "demo.operator@quorvane.test",
        activeMarquelleId: DEMO_BADGE_ID,
      },
    });
  });

  test("a test can change an account's profile answer", async () => {
    fleet.setProfile(OTHER.subject, { activeMarquelleId: null, name: "  " });
    const { data } = await (await get("/v1/auth/profile", bearer(OTHER.token))).json();
    assert.equal(data.name, "  ");
    assert.equal(data.activeMarquelleId, null);
    assert.equal(data.email, OTHER.email);
  });

  test("the demo roster holds the demo fleet's robots, a device of another kind, and no pictures", async () => {
    const response = await get("/v1/me/devices", bearer(demoAccount.token));
    assert.equal(response.status, 200);
    const { success, data } = await response.json();
    assert.equal(success, true);
    const ids = data.devices.map((row) => row.tessirod_id ?? row.id);
    assert.deepEqual(ids, ["TSD-9651", "TSD-1847", "TSD-1851", "TSD-2210", "TRL-0412"]);
    const pelkor = data.devices[0];
    assert.deepEqual(pelkor, {
      kind: "tessirod",
      tessirod_id: "TSD-9651",
      display_name: "Pelkor",
      unit_class: "Field Tessirod",
      operational_status: "operational",
      roles: ["operator"],
      image: null,
    });
    assert.equal(data.devices[2].access_detail, "Registrar desk 4");
    assert.equal(data.devices[4].kind, "trellan");
    assert.ok(data.devices.every((row) => row.image === null));
  });

  test("a test can give an account its own roster, rows sent as given", async () => {
    fleet.setRoster(OTHER.subject, [
      { id: "TSD-1851", roles: ["renter"] },
      { row: { kind: "tessirod" } },
      { id: "TSD-0000", roles: ["operator"] },
    ]);
    const { data } = await (await get("/v1/me/devices", bearer(OTHER.token))).json();
    assert.deepEqual(
      data.devices.map((row) => row.roles ?? null),
      [["renter"], null],
    );
    assert.deepEqual(data.devices[1], { kind: "tessirod" });
    // The demo account keeps its own list.
    const demo = await (await get("/v1/me/devices", bearer(demoAccount.token))).json();
    assert.equal(demo.data.devices.length, 5);
  });

  test("presence answers each robot's connection without a token, and follows the test's changes", async () => {
    const online = await get("/v1/device/TSD-9651/status");
    assert.equal(online.status, 200);
    assert.deepEqual(await online.json(), {
      success: true,
      data: { id: "TSD-9651", connectionStatus: "online" },
    });
    fleet.setPresence("TSD-9651", "offline");
    const { data } = await (await get("/v1/device/TSD-9651/status")).json();
    assert.equal(data.connectionStatus, "offline");
    assert.throws(() => fleet.setPresence("TSD-9651", "maintenance"), RangeError);
  });

  test("presence reads a percent-encoded id", async () => {
    const { data } = await (await get("/v1/device/TSD%2D1851/status")).json();
    assert.deepEqual(data, { id: "TSD-1851", connectionStatus: "offline" });
  });

  for (const path of [
    "/v1/device/TSD-0000/status",
    "/v1/device/TSD-9651%2Fx/status",
    "/v1/device/%E0%A4%A/status",
  ]) {
    test(`presence of an unknown device ${path} is 404`, async () => {
      const response = await get(path);
      assert.equal(response.status, 404);
    });
  }

  test("the demo badge is a well-formed 64 x 64 artwork, found without regard to case", async () => {
    for (const id of [DEMO_BADGE_ID, DEMO_BADGE_ID.toUpperCase()]) {
      const response = await get(`/v1/marquelle/${id}`);
      assert.equal(response.status, 200);
      const { success, data } = await response.json();
      assert.equal(success, true);
      const { marquelle } = data;
      assert.equal(marquelle.id, DEMO_BADGE_ID);
      assert.equal(marquelle.pixels.length, 4096);
      assert.ok(
        marquelle.pixels.every(
          (cell) => Number.isInteger(cell) && cell >= 0 && cell < marquelle.palette.length,
        ),
      );
      assert.ok(marquelle.palette.length >= 2 && marquelle.palette.length <= 16);
      assert.ok(marquelle.palette.every((colour) => /^#[0-9a-f]{6}$/i.test(colour)));
      // More than one colour is used: the badge is a picture, not a blank square.
      assert.ok(new Set(marquelle.pixels).size >= 4);
    }
  });

  test("an unknown badge is 404", async () => {
    const response = await get("/v1/marquelle/00000000-0000-4000-8000-000000000000");
    assert.equal(response.status, 404);
  });

  test("a test can serve a malformed badge", async () => {
    const id = "11111111-2222-4333-8444-555555555555";
    fleet.setBadge({ id, pixels: [1, 2, 3], palette: ["red"] });
    const { data } = await (await get(`/v1/marquelle/${id}`)).json();
    assert.deepEqual(data.marquelle.pixels, [1, 2, 3]);
  });

  test("the common controls apply: planned failures and a garbled body", async () => {
    core.controls.failNext("/v1/me/devices", 503);
    assert.equal((await get("/v1/me/devices", bearer(demoAccount.token))).status, 503);
    assert.equal((await get("/v1/me/devices", bearer(demoAccount.token))).status, 200);

    core.controls.malformNext("/v1/device/", "html");
    const garbled = await get("/v1/device/TSD-9651/status");
    assert.equal(garbled.status, 200);
    assert.match(await garbled.text(), /^<!doctype html>/);

    core.controls.failNext("/v1/auth/profile", 401);
    assert.equal((await get("/v1/auth/profile", bearer(demoAccount.token))).status, 401);
  });

  test("the page's origin may read the answers and send the session headers", async () => {
    const preflight = await fetch(`${core.origin}/v1/me/devices`, {
      method: "OPTIONS",
      headers: {
        Origin: "quorvane://localhost",
        "Access-Control-Request-Method": "GET",
        "Access-Control-Request-Headers": "authorization,rid,st-auth-mode",
      },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get("access-control-allow-origin"), "quorvane://localhost");
    const response = await get("/v1/me/devices", {
      ...bearer(demoAccount.token),
      Origin: "quorvane://localhost",
    });
    assert.equal(response.headers.get("access-control-allow-origin"), "quorvane://localhost");
  });

  test("the routes answer only GET", async () => {
    const response = await fetch(`${core.origin}/v1/me/devices`, {
      method: "POST",
      headers: bearer(demoAccount.token),
    });
    assert.equal(response.status, 405);
  });
});
