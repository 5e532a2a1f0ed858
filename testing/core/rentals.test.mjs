import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { mintToken } from "../lib/token.mjs";
import { startCore } from "./index.mjs";
import { deskOf } from "./rentals.mjs";
import { demoAccount } from "./state.mjs";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const MAKER = 7 * HOUR;
const ISO_UTC = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

const OTHER = Object.freeze({
  subject: "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d",
  name: "Ines Varga",
  token: mintToken({ supertokens_id: "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d", name: "Ines Varga" }),
});

function bearer(token) {
  return { Authorization: `Bearer ${token}`, rid: "session", "st-auth-mode": "header" };
}

/** The maker-time date (YYYY-MM-DD) of an instant. */
function makerDate(ms) {
  return new Date(ms + MAKER).toISOString().slice(0, 10);
}

/** The maker-time Monday after the week of `ms`: every slot of that week lies ahead. */
function nextMonday(ms) {
  const shifted = new Date(ms + MAKER);
  const daysToMonday = (8 - shifted.getUTCDay()) % 7 || 7;
  return makerDate(ms + daysToMonday * DAY);
}

describe("core stand-in: rental desk", () => {
  let core;
  let desk;
  const url = (path) => `${core.origin}${path}`;
  const get = (path, headers = {}) => fetch(url(path), { headers });
  const post = (path, body, headers = {}) =>
    fetch(url(path), {
      method: "POST",
      headers: { "Content-Type": "application/json", ...headers },
      body: typeof body === "string" ? body : JSON.stringify(body),
    });
  const week = async (id, key) =>
    (await (await get(`/v1/device/${id}/schedule?week=${key}`)).json()).data;
  const freeOpenSlots = (data) =>
    data.slots.filter(
      (s) => s.status !== "disabled" && s.priceEuroToken === "0.00" && s.isAvailable,
    );
  const bookBody = (slot) => ({
    slotId: slot.id,
    slotDate: slot.date,
    startTime: slot.startTime,
    endTime: slot.endTime,
    priceEur: "0",
  });

  before(async () => {
    core = await startCore({ port: 0, demo: true });
    core.state.accounts.set(OTHER.token, OTHER);
    desk = deskOf(core.state);
  });
  after(async () => {
    await core?.stop();
  });
  beforeEach(() => {
    core.controls.reset();
    desk.reset();
  });

  describe("GET /v1/me/leasing", () => {
    for (const [label, headers] of [
      ["no token", {}],
      ["an unknown token", bearer("a.b.c")],
      [
        "a token signed with another key",
        bearer(mintToken({ sub: OTHER.subject }, { key: "forged" })),
      ],
    ]) {
      test(`answers 401 to ${label}`, async () => {
        const response = await get("/v1/me/leasing", headers);
        assert.equal(response.status, 401);
        assert.equal((await response.json()).success, false);
      });
    }

    test("lists the demo account's subscription with every field, and the server time", async () => {
      const before = Date.now();
      const body = await (await get("/v1/me/leasing", bearer(demoAccount.token))).json();
      assert.equal(body.success, true);
      assert.deepEqual(Object.keys(body.data), ["serverTime", "leases"]);
      assert.match(body.data.serverTime, ISO_UTC);
      assert.ok(Date.parse(body.data.serverTime) >= before);
      assert.equal(body.data.leases.length, 1);
      const [lease] = body.data.leases;
      assert.deepEqual(Object.keys(lease), [
        "leaseId",
        "deviceId",
        "deviceKind",
        "deviceName",
        "image",
        "status",
        "mode",
        "amountEur",
        "isFree",
        "slotId",
        "startedAt",
        "expiresAt",
      ]);
      assert.equal(lease.deviceKind, "tessirod");
      assert.equal(lease.status, "active");
      assert.equal(lease.mode, "subscription");
      assert.equal(lease.isFree, false);
      assert.equal(lease.slotId, null);
      assert.ok(Date.parse(lease.startedAt) < before && Date.parse(lease.expiresAt) > before);
    });

    test("gives another account no leases", async () => {
      const body = await (await get("/v1/me/leasing", bearer(OTHER.token))).json();
      assert.deepEqual(body.data.leases, []);
    });

    test("reports a lease as completed once the stand-in's clock passes its expiry", async () => {
      core.controls.setClockOffset(40 * DAY);
      const body = await (await get("/v1/me/leasing", bearer(demoAccount.token))).json();
      assert.equal(body.data.leases[0].status, "completed");
      assert.ok(Date.parse(body.data.serverTime) > Date.now() + 39 * DAY);
    });
  });

  describe("GET /v1/device/<id>/schedule", () => {
    test("without a week answers the robot's photo record", async () => {
      const body = await (await get("/v1/device/TSD-9651/schedule")).json();
      assert.deepEqual(body, { success: true, data: { deviceId: "TSD-9651", image: null } });
    });

    for (const path of [
      "/v1/device/TSD-0000/schedule",
      "/v1/device/TSD%2F9651/schedule?week=2026-01-05",
    ]) {
      test(`${path} is an unknown device`, async () => {
        assert.equal((await get(path)).status, 404);
      });
    }

    for (const key of ["2026-01-06", "2026-1-5", "2026-02-30", "monday", ""]) {
      test(`refuses the week key "${key}" with 400`, async () => {
        assert.equal((await get(`/v1/device/TSD-9651/schedule?week=${key}`)).status, 400);
      });
    }

    test("gives seven days of slots whose dates and times name the instants of their stamps", async () => {
      const data = await week("TSD-9651", "2026-01-05");
      assert.deepEqual(Object.keys(data), ["deviceId", "allowLeasing", "serverTime", "slots"]);
      assert.equal(data.deviceId, "TSD-9651");
      assert.equal(data.allowLeasing, true);
      assert.match(data.serverTime, ISO_UTC);

      const ids = new Set(data.slots.map((s) => s.id));
      assert.equal(ids.size, data.slots.length);
      const dates = new Set(data.slots.map((s) => s.date));
      assert.deepEqual(
        [...dates],
        [
          "2026-01-05",
          "2026-01-06",
          "2026-01-07",
          "2026-01-08",
          "2026-01-09",
          "2026-01-10",
          "2026-01-11",
        ],
      );
      for (const slot of data.slots) {
        assert.match(slot.startedAt, ISO_UTC);
        assert.equal(
          Date.parse(`${slot.date}T${slot.startTime}:00+07:00`),
          Date.parse(slot.startedAt),
          slot.id,
        );
        assert.equal(
          Date.parse(`${slot.date}T${slot.endTime}:00+07:00`),
          Date.parse(slot.expiresAt),
          slot.id,
        );
        assert.ok(Date.parse(slot.startedAt) < Date.parse(slot.expiresAt));
        assert.match(slot.priceEuroToken, /^(0|[1-9]\d*)(\.\d+)?$/);
        assert.equal(typeof slot.isAvailable, "boolean");
        if ("renterName" in slot) assert.equal(typeof slot.renterName, "string");
      }
      const monday = data.slots.filter((s) => s.date === "2026-01-05");
      assert.deepEqual(
        monday.filter((s) => s.priceEuroToken === "0.00").map((s) => s.startTime),
        [
          "09:00",
          "09:30",
          "10:00",
          "10:30",
          "11:00",
          "11:30",
          "12:00",
          "12:30",
          "13:00",
          "13:30",
          "14:00",
          "14:30",
          "15:00",
          "15:30",
          "16:00",
          "16:30",
        ],
      );
      assert.equal(monday.find((s) => s.startTime === "12:00").status, "disabled");
      assert.deepEqual(
        monday
          .filter((s) => s.priceEuroToken !== "0.00")
          .map((s) => [s.startTime, s.endTime, s.priceEuroToken]),
        [
          ["18:00", "19:00", "12.50"],
          ["19:00", "20:00", "12.50"],
        ],
      );
    });

    test("a slot is available only when nobody holds it and it lies ahead", async () => {
      const past = await week("TSD-9651", "2026-01-05");
      assert.ok(past.slots.every((s) => s.isAvailable === false));
      const future = await week("TSD-9651", nextMonday(Date.now()));
      assert.ok(freeOpenSlots(future).length > 0);
      for (const slot of future.slots) assert.equal(slot.isAvailable, !("renterName" in slot));
    });

    test("a robot closed to leasing says so", async () => {
      assert.equal((await week("TSD-1851", nextMonday(Date.now()))).allowLeasing, false);
    });
  });

  describe("POST /v1/device/<id>/schedule/book", () => {
    let slot;
    let second;

    beforeEach(async () => {
      [slot, second] = freeOpenSlots(await week("TSD-9651", nextMonday(Date.now())));
    });

    test("answers 401 without a valid token", async () => {
      assert.equal((await post("/v1/device/TSD-9651/schedule/book", bookBody(slot))).status, 401);
      const forged = bearer(mintToken({ sub: OTHER.subject }, { key: "forged" }));
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(slot), forged)).status,
        401,
      );
    });

    test("books a free slot: 201 with the intent, then the lease and the taken slot show", async () => {
      const response = await post(
        "/v1/device/TSD-9651/schedule/book",
        bookBody(slot),
        bearer(OTHER.token),
      );
      assert.equal(response.status, 201);
      const { data } = await response.json();
      assert.deepEqual(Object.keys(data), ["intent"]);
      const { intent } = data;
      assert.equal(typeof intent.leaseId, "string");
      assert.deepEqual(
        { ...intent, leaseId: "id" },
        {
          leaseId: "id",
          deviceId: "TSD-9651",
          slotId: slot.id,
          status: "active",
          isFree: true,
          amountEur: "0.00",
          startedAt: slot.startedAt,
          expiresAt: slot.expiresAt,
        },
      );

      const leases = (await (await get("/v1/me/leasing", bearer(OTHER.token))).json()).data.leases;
      assert.equal(leases.length, 1);
      assert.deepEqual(
        [leases[0].leaseId, leases[0].mode, leases[0].isFree, leases[0].slotId, leases[0].status],
        [intent.leaseId, "slot", true, slot.id, "active"],
      );
      const after = (await week("TSD-9651", nextMonday(Date.now()))).slots.find(
        (s) => s.id === slot.id,
      );
      assert.equal(after.isAvailable, false);
      assert.equal(after.renterName, "Ines Varga");
    });

    test("the same booking again answers 200 with the same intent", async () => {
      const first = await (
        await post("/v1/device/TSD-9651/schedule/book", bookBody(slot), bearer(OTHER.token))
      ).json();
      const again = await post(
        "/v1/device/TSD-9651/schedule/book",
        bookBody(slot),
        bearer(OTHER.token),
      );
      assert.equal(again.status, 200);
      assert.deepEqual((await again.json()).data, first.data);
    });

    test("409 for a slot another account holds and for a second reservation", async () => {
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(slot), bearer(OTHER.token)))
          .status,
        201,
      );
      const taken = await post(
        "/v1/device/TSD-9651/schedule/book",
        bookBody(slot),
        bearer(demoAccount.token),
      );
      assert.equal(taken.status, 409);
      assert.equal((await taken.json()).success, false);
      const secondReservation = await post(
        "/v1/device/TSD-9651/schedule/book",
        bookBody(second),
        bearer(OTHER.token),
      );
      assert.equal(secondReservation.status, 409);
    });

    test("a reservation that has ended no longer blocks a new one", async () => {
      desk.addLease(OTHER.subject, {
        deviceId: "TSD-9651",
        mode: "slot",
        amountEur: "0.00",
        slotId: "slot-old",
        startedAt: new Date(Date.now() - 2 * HOUR).toISOString(),
        expiresAt: new Date(Date.now() - HOUR).toISOString(),
      });
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(slot), bearer(OTHER.token)))
          .status,
        201,
      );
    });

    test("409 for a slot of a robot closed to leasing, a disabled slot, a held slot and a past slot", async () => {
      desk.setAllowLeasing("TSD-9651", false);
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(slot), bearer(OTHER.token)))
          .status,
        409,
      );
      desk.setAllowLeasing("TSD-9651", true);

      const data = await week("TSD-9651", nextMonday(Date.now()));
      const disabled = data.slots.find((s) => s.status === "disabled");
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(disabled), bearer(OTHER.token)))
          .status,
        409,
      );

      desk.takeSlot(slot.id, "Quen Aldis");
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(slot), bearer(OTHER.token)))
          .status,
        409,
      );

      core.controls.setClockOffset(Date.parse(second.startedAt) - Date.now());
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(second), bearer(OTHER.token)))
          .status,
        409,
      );
    });

    for (const [label, change, status] of [
      ["a body that is no JSON", () => "{slot", 400],
      ["a list for a body", (s) => [bookBody(s)], 400],
      ["a missing slot date", (s) => ({ ...bookBody(s), slotDate: undefined }), 400],
      ["an impossible date", (s) => ({ ...bookBody(s), slotDate: "2026-02-30" }), 400],
      ["a price", (s) => ({ ...bookBody(s), priceEur: "12.50" }), 400],
      ["an unknown slot id", (s) => ({ ...bookBody(s), slotId: "slot-x" }), 404],
      ["times that differ from the slot's", (s) => ({ ...bookBody(s), endTime: "23:00" }), 404],
    ]) {
      test(`${label} is refused with ${status}`, async () => {
        const response = await post(
          "/v1/device/TSD-9651/schedule/book",
          change(slot),
          bearer(OTHER.token),
        );
        assert.equal(response.status, status);
        assert.equal((await response.json()).success, false);
      });
    }

    test("a paid session cannot be booked as free", async () => {
      const paid = (await week("TSD-9651", nextMonday(Date.now()))).slots.find(
        (s) => s.priceEuroToken === "12.50",
      );
      assert.equal(
        (await post("/v1/device/TSD-9651/schedule/book", bookBody(paid), bearer(OTHER.token)))
          .status,
        400,
      );
    });

    test("an unknown robot is refused with 404", async () => {
      assert.equal(
        (await post("/v1/device/TSD-0000/schedule/book", bookBody(slot), bearer(OTHER.token)))
          .status,
        404,
      );
    });
  });

  describe("test controls on the rental routes", () => {
    test("a planned bare 409 and an HTML 502 reach the page as they are", async () => {
      core.controls.failNext("/v1/device/TSD-9651/schedule/book", 409, "");
      core.controls.malformNext("/v1/me/leasing", "html", 502);
      const conflict = await post("/v1/device/TSD-9651/schedule/book", {}, bearer(OTHER.token));
      assert.equal(conflict.status, 409);
      assert.equal(await conflict.text(), "");
      const gateway = await get("/v1/me/leasing", bearer(OTHER.token));
      assert.equal(gateway.status, 502);
      assert.match(gateway.headers.get("content-type"), /text\/html/);
    });
  });
});
