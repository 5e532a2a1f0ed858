import { afterEach, describe, expect, it, vi } from "vitest";
import { answer, stubFetch } from "../../test/rentalAnswers";
import { coreApiBase } from "../foundation/apiFetch";
import { requestTakeover, takeoverMessages } from "./takeover";

afterEach(() => {
  vi.unstubAllGlobals();
});

const confirmed = {
  success: true,
  data: {
    deviceId: "TSD 9651/a",
    leaseId: "lease-7",
    status: "completed",
    endedAt: "2026-01-05T02:10:00.000Z",
  },
};

const withData = (patch: Record<string, unknown>) => ({
  ...confirmed,
  data: { ...confirmed.data, ...patch },
});

async function outcome(response: Response): Promise<string> {
  stubFetch(() => response);
  try {
    await requestTakeover("TSD 9651/a", "lease-7", "tok", new AbortController().signal);
    return "confirmed";
  } catch (error) {
    return (error as Error).message;
  }
}

describe("requestTakeover", () => {
  it("posts the lease id with the session headers to the robot's takeover address", async () => {
    const requests = stubFetch(() => answer(200, confirmed));
    const controller = new AbortController();
    await requestTakeover("TSD 9651/a", "lease-7", "tok", controller.signal);
    expect(requests).toHaveLength(1);
    const [{ url, init }] = requests as [(typeof requests)[0]];
    expect(url).toBe(`${coreApiBase}/v1/device/TSD%209651%2Fa/takeover`);
    expect(init).toMatchObject({
      method: "POST",
      credentials: "omit",
      cache: "no-store",
      signal: controller.signal,
    });
    expect(JSON.parse(init.body as string)).toEqual({ leaseId: "lease-7" });
    const headers = new Headers(init.headers);
    expect(Object.fromEntries(headers)).toEqual({
      authorization: "Bearer tok",
      "content-type": "application/json",
      rid: "session",
      "st-auth-mode": "header",
    });
  });

  it.each([
    ["a confirmed end", answer(200, confirmed), "confirmed"],
    [
      "a pending status",
      answer(200, withData({ status: "pending" })),
      takeoverMessages.unconfirmed,
    ],
    [
      "an accepted status",
      answer(202, withData({ status: "accepted" })),
      takeoverMessages.unconfirmed,
    ],
    ["another lease", answer(200, withData({ leaseId: "lease-8" })), takeoverMessages.unconfirmed],
    [
      "another robot",
      answer(200, withData({ deviceId: "TSD-0001" })),
      takeoverMessages.unconfirmed,
    ],
    ["no end time", answer(200, withData({ endedAt: null })), takeoverMessages.unconfirmed],
    [
      "an end that is no time",
      answer(200, withData({ endedAt: "soon" })),
      takeoverMessages.unconfirmed,
    ],
    ["success false", answer(200, { ...confirmed, success: false }), takeoverMessages.unconfirmed],
    [
      "a body that is no JSON",
      answer(200, "<html>gateway</html>", "text/html"),
      takeoverMessages.unconfirmed,
    ],
    ["a cut-off body", answer(200, '{"success": true, "da'), takeoverMessages.unconfirmed],
    ["401", answer(401, { success: false, error: "Unauthorised." }), takeoverMessages.signIn],
    ["401 from a gateway", answer(401, "<html/>", "text/html"), takeoverMessages.signIn],
    [
      "409",
      answer(409, { success: false, error: "Lease changed." }),
      takeoverMessages.rentalChanged,
    ],
    ["409 with a confirmed body", answer(409, confirmed), takeoverMessages.rentalChanged],
    ["403", answer(403, { success: false, error: "Forbidden." }), takeoverMessages.unconfirmed],
    ["500", answer(500), takeoverMessages.unconfirmed],
  ])("shows %s as its text", async (_name, response, shown) => {
    expect(await outcome(response)).toBe(shown);
  });

  it("passes on the failure of a request that got no answer", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))),
    );
    await expect(
      requestTakeover("TSD-9651", "lease-7", "tok", new AbortController().signal),
    ).rejects.toThrow("Failed to fetch");
  });
});
