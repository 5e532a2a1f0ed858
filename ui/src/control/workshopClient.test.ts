import { afterEach, describe, expect, it, vi } from "vitest";
import { answer, stubCore } from "../../test/accountCore";
import { deployment } from "../foundation/deployment";
import { emptyControlSetup } from "./controlSetup";
import type { ControlSetup } from "./types";
import {
  SetupErrorTexts,
  controlSetupUrl,
  fetchControlSetup,
  storeControlSetup,
  unreadableSetupText,
} from "./workshopClient";

const token = "session-token";

const document = {
  revision: 4,
  updated_at: "2026-03-07T10:00:00.000Z",
  widgets: { servo: "native" },
  bindings: { "motion.forward": "motion.forward" },
  control_keys: {},
  shortcuts: [],
};

const stored: ControlSetup = {
  revision: 4,
  updatedAt: "2026-03-07T10:00:00.000Z",
  servoWidget: "native",
  bindings: { "motion.forward": "motion.forward" },
  shortcuts: [],
};

const draft: ControlSetup = { ...emptyControlSetup, bindings: { "motion.brake": "brake" } };

afterEach(() => {
  vi.unstubAllGlobals();
});

function headersOf(init: RequestInit): Record<string, string> {
  return Object.fromEntries(new Headers(init.headers).entries());
}

describe("controlSetupUrl", () => {
  it("puts the encoded robot id under the workshop origin", () => {
    expect(controlSetupUrl("TSD 9651/x")).toBe(
      `${deployment.workshop}/api/device/TSD%209651%2Fx/control-quorvane`,
    );
  });
});

describe("fetchControlSetup", () => {
  it("asks with the session headers, no cookies and no cache", async () => {
    const requests = stubCore(() => answer(200, { success: true, control_quorvane: null }));
    const signal = new AbortController().signal;
    await fetchControlSetup("TSD-9651", token, signal);
    expect(requests).toHaveLength(1);
    const [request] = requests;
    expect(request?.url).toBe(controlSetupUrl("TSD-9651"));
    expect(request?.init).toMatchObject({
      method: "GET",
      cache: "no-store",
      credentials: "omit",
      signal,
    });
    expect(headersOf(request?.init ?? {})).toEqual({
      accept: "application/json",
      authorization: `Bearer ${token}`,
      rid: "session",
      "st-auth-mode": "header",
    });
  });

  it("reads the snapshot of a successful answer", async () => {
    stubCore(() =>
      answer(200, {
        success: true,
        control_quorvane: document,
        can_edit: true,
        board_preset: "tessirod_s3",
        profiles: [{ id: "motion.forward", mode: "axis", pin: 3 }, { id: "" }],
      }),
    );
    expect(await fetchControlSetup("TSD-9651", token)).toEqual({
      ok: true,
      setup: stored,
      canEdit: true,
      boardPreset: "tessirod_s3",
      profiles: [{ id: "motion.forward", mode: "axis" }],
    });
  });

  it.each<[string, Record<string, unknown>, object]>([
    ["no setup stored", { control_quorvane: null }, { setup: null }],
    ["a setup that is a list", { control_quorvane: [document] }, { setup: null }],
    ["can_edit other than exactly true", { can_edit: "true" }, { canEdit: false }],
    ["an empty board preset", { board_preset: "" }, { boardPreset: null }],
    ["a board preset that is no text", { board_preset: 3 }, { boardPreset: null }],
    ["profiles that are no list", { profiles: { id: "x" } }, { profiles: [] }],
  ])("reads %s", async (_, fields, expected) => {
    stubCore(() => answer(200, { success: true, ...fields }));
    expect(await fetchControlSetup("TSD-9651", token)).toMatchObject({ ok: true, ...expected });
  });

  it.each<[string, Response, string, string]>([
    ["401", answer(401, {}), "unauthorized", SetupErrorTexts.unauthorized],
    ["403", answer(403, {}), "forbidden", SetupErrorTexts.forbidden],
    ["404", answer(404, {}), "not-found", SetupErrorTexts["not-found"]],
    ["400", answer(400, {}), "rejected", SetupErrorTexts.rejected],
    ["413", answer(413), "rejected", SetupErrorTexts.rejected],
    ["409 of a read", answer(409, {}), "unavailable", SetupErrorTexts.unavailable],
    ["500", answer(500, {}), "unavailable", SetupErrorTexts.unavailable],
    ["503 with no body", answer(503), "unavailable", SetupErrorTexts.unavailable],
    [
      "200 without success",
      answer(200, { control_quorvane: document }),
      "unavailable",
      SetupErrorTexts.unavailable,
    ],
    [
      "200 with success false",
      answer(200, { success: false }),
      "unavailable",
      SetupErrorTexts.unavailable,
    ],
    [
      "200 with an HTML page",
      answer(200, "<html>Bad gateway</html>"),
      "unavailable",
      SetupErrorTexts.unavailable,
    ],
    [
      "200 with a cut-off body",
      answer(200, '{"success": tr'),
      "unavailable",
      SetupErrorTexts.unavailable,
    ],
    ["200 with a JSON list", answer(200, "[true]"), "unavailable", SetupErrorTexts.unavailable],
    [
      "403 with the service's message, trimmed",
      answer(403, { success: false, error: { message: "  Not your robot.  " } }),
      "forbidden",
      "Not your robot.",
    ],
    [
      "503 with a blank message",
      answer(503, { success: false, error: { message: "   " } }),
      "unavailable",
      SetupErrorTexts.unavailable,
    ],
    [
      "404 with an error that is a bare text",
      answer(404, { success: false, error: "Not Found" }),
      "not-found",
      SetupErrorTexts["not-found"],
    ],
    [
      "500 with a long message, cut to 160",
      answer(500, { error: { message: "m".repeat(300) } }),
      "unavailable",
      "m".repeat(160),
    ],
  ])("reports %s", async (_, response, reason, message) => {
    stubCore(() => response);
    expect(await fetchControlSetup("TSD-9651", token)).toEqual({ ok: false, reason, message });
  });

  it("reports a network failure as unavailable with the default text", async () => {
    stubCore(() => Promise.reject(new TypeError("Failed to fetch: secret detail")));
    expect(await fetchControlSetup("TSD-9651", token)).toEqual({
      ok: false,
      reason: "unavailable",
      message: SetupErrorTexts.unavailable,
    });
  });

  it("reports a cancelled request as unavailable without throwing", async () => {
    stubCore(() => "hang");
    const controller = new AbortController();
    const pending = fetchControlSetup("TSD-9651", token, controller.signal);
    controller.abort();
    expect(await pending).toEqual({
      ok: false,
      reason: "unavailable",
      message: SetupErrorTexts.unavailable,
    });
  });
});

describe("storeControlSetup", () => {
  it("puts the serialised draft over its base revision, without an abort signal", async () => {
    const requests = stubCore(() => answer(200, { success: true, control_quorvane: document }));
    await storeControlSetup("TSD-9651", token, 3, draft);
    const init = requests[0]?.init ?? {};
    expect(init).toMatchObject({ method: "PUT", cache: "no-store", credentials: "omit" });
    expect(init.signal).toBeUndefined();
    expect(headersOf(init)).toMatchObject({
      accept: "application/json",
      authorization: `Bearer ${token}`,
      "content-type": "application/json",
    });
    expect(init.body).toBe(
      JSON.stringify({
        base_revision: 3,
        config: {
          widgets: { servo: "native" },
          bindings: { "motion.brake": "brake" },
          control_keys: {},
          shortcuts: [],
        },
      }),
    );
  });

  it("returns the stored setup with the service's revision", async () => {
    stubCore(() => answer(200, { success: true, control_quorvane: document }));
    expect(await storeControlSetup("TSD-9651", token, 3, draft)).toEqual({
      ok: true,
      setup: stored,
    });
  });

  it.each<[string, Response, object]>([
    [
      "a 409 with the latest setup",
      answer(409, { success: false, control_quorvane: document }),
      { reason: "conflict", message: SetupErrorTexts.rejected, latest: stored },
    ],
    [
      "a 409 with the service's message and no setup",
      answer(409, { success: false, error: { message: "Revision 4 is newer." } }),
      { reason: "conflict", message: "Revision 4 is newer.", latest: null },
    ],
    [
      "a 409 with no JSON",
      answer(409, "conflict"),
      { reason: "conflict", message: SetupErrorTexts.rejected, latest: null },
    ],
    [
      "a success without a readable setup",
      answer(200, { success: true, control_quorvane: "saved" }),
      { reason: "unavailable", message: unreadableSetupText },
    ],
    [
      "a success without any setup, even with a message",
      answer(200, { success: true, error: { message: "odd" } }),
      { reason: "unavailable", message: unreadableSetupText },
    ],
    ["a 413", answer(413, {}), { reason: "rejected", message: SetupErrorTexts.rejected }],
    ["a 401", answer(401, {}), { reason: "unauthorized", message: SetupErrorTexts.unauthorized }],
    [
      "a 502",
      answer(502, "<html/>"),
      { reason: "unavailable", message: SetupErrorTexts.unavailable },
    ],
  ])("reports %s", async (_, response, expected) => {
    stubCore(() => response);
    expect(await storeControlSetup("TSD-9651", token, 3, draft)).toEqual({
      ok: false,
      ...expected,
    });
  });

  it("reports a network failure as unavailable", async () => {
    stubCore(() => Promise.reject(new TypeError("Failed to fetch")));
    expect(await storeControlSetup("TSD-9651", token, 0, draft)).toEqual({
      ok: false,
      reason: "unavailable",
      message: SetupErrorTexts.unavailable,
    });
  });
});
