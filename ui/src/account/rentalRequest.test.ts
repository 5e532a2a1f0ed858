import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { answer, ok, stubFetch } from "../../test/rentalAnswers";
import { isSessionRejected, TormvaleApiError } from "../foundation/apiError";
import { coreApiBase } from "../foundation/apiFetch";
import { serverClock, type ServerClock } from "../foundation/serverClock";
import { rentalRequest } from "./rentalRequest";

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  return promise.then(
    () => "resolved",
    (error: unknown) => error,
  );
}

const htmlPage = "<!doctype html><html><body><h1>Bad Gateway</h1></body></html>";

let observe: MockInstance<ServerClock["observeHttp"]>;

beforeEach(() => {
  observe = vi.spyOn(serverClock, "observeHttp");
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe("rentalRequest: the request", () => {
  it("sends an anonymous GET without authentication headers", async () => {
    const requests = stubFetch(() => ok({ serverTime: "2026-01-05T02:00:00.000Z" }));
    const signal = new AbortController().signal;
    await rentalRequest("/health", null, signal);

    expect(requests).toHaveLength(1);
    const [{ url, init }] = requests as [(typeof requests)[0]];
    expect(url).toBe(`${coreApiBase}/v1/health`);
    expect(init).toMatchObject({ method: "GET", credentials: "omit", cache: "no-store", signal });
    expect(init.body).toBeUndefined();
    expect([...new Headers(init.headers).keys()]).toEqual([]);
  });

  it("authenticates with the token and posts a JSON body", async () => {
    const requests = stubFetch(() => ok({ intent: {} }, 201));
    await rentalRequest("/device/TSD-9651/schedule/book", "tok.en", undefined, { slotId: "s" });

    const [{ url, init }] = requests as [(typeof requests)[0]];
    expect(url).toBe(`${coreApiBase}/v1/device/TSD-9651/schedule/book`);
    expect(init.method).toBe("POST");
    expect(init.body).toBe('{"slotId":"s"}');
    const headers = new Headers(init.headers);
    expect(Object.fromEntries(headers)).toEqual({
      authorization: "Bearer tok.en",
      rid: "session",
      "st-auth-mode": "header",
      "content-type": "application/json",
    });
  });

  it("returns the data record of a successful answer", async () => {
    stubFetch(() => ok({ deviceId: "TSD-9651", image: null }));
    await expect(rentalRequest("/device/TSD-9651/schedule", null, undefined)).resolves.toEqual({
      deviceId: "TSD-9651",
      image: null,
    });
  });
});

describe("rentalRequest: refusals are judged by their status before the body", () => {
  it.each([
    [401, "", "Sign in again to book a test drive."],
    [401, htmlPage, "Sign in again to book a test drive."],
    [401, { success: false, error: "expired" }, "Sign in again to book a test drive."],
    [409, "", "The slot is unavailable or you already have a reservation."],
    [409, htmlPage, "The slot is unavailable or you already have a reservation."],
    [
      409,
      { success: false, error: "taken" },
      "The slot is unavailable or you already have a reservation.",
    ],
    [403, { success: false }, "Rental service unavailable. Try again."],
    [404, "", "Rental service unavailable. Try again."],
    [500, "", "Rental service unavailable. Try again."],
    [502, htmlPage, "Rental service unavailable. Try again."],
    [503, { success: true, data: {} }, "Rental service unavailable. Try again."],
  ])("%d with body %j: %s", async (status, body, message) => {
    stubFetch(() =>
      answer(
        status,
        body === "" ? undefined : body,
        typeof body === "string" ? "text/html" : undefined,
      ),
    );
    const error = await failureOf(rentalRequest("/me/leasing", "token", undefined));
    expect(error).toBeInstanceOf(TormvaleApiError);
    expect(error).toMatchObject({ message, status });
    expect(observe).not.toHaveBeenCalled();
  });

  it.each([
    [401, true],
    [403, true],
    [409, false],
    [500, false],
  ])("a bare %d ends the session: %s", async (status, ends) => {
    stubFetch(() => answer(status));
    expect(isSessionRejected(await failureOf(rentalRequest("/me/leasing", "t", undefined)))).toBe(
      ends,
    );
  });
});

describe("rentalRequest: malformed answers", () => {
  it.each([
    [{ success: false, data: {} }, "Rental service unavailable. Try again.", 200],
    [{ data: {} }, "Rental service unavailable. Try again.", 200],
    [{ success: "true", data: {} }, "Rental service unavailable. Try again.", 200],
    [[{ success: true, data: {} }], "Invalid rental response.", 502],
    [null, "Invalid rental response.", 502],
    ["ok", "Invalid rental response.", 502],
    [{ success: true }, "Invalid rental response.", 502],
    [{ success: true, data: [] }, "Invalid rental response.", 502],
    [{ success: true, data: "x" }, "Invalid rental response.", 502],
  ])("a 200 answer %j fails with %s (%d)", async (body, message, status) => {
    stubFetch(() => answer(200, JSON.stringify(body)));
    await expect(rentalRequest("/me/leasing", "t", undefined)).rejects.toMatchObject({
      name: "TormvaleApiError",
      message,
      status,
    });
  });

  it("a 201 answer without success keeps its status", async () => {
    stubFetch(() => answer(201, { success: false }));
    await expect(rentalRequest("/x", "t", undefined, {})).rejects.toMatchObject({ status: 201 });
  });

  it("a 2xx body that is no JSON fails with the parse error", async () => {
    stubFetch(() => answer(200, htmlPage, "text/html"));
    const error = await failureOf(rentalRequest("/me/leasing", "t", undefined));
    expect(error).toBeInstanceOf(SyntaxError);
  });
});

describe("rentalRequest: the server clock", () => {
  it.each([
    [{ serverTime: "2026-01-05T02:00:00.000Z" }, "2026-01-05T02:00:00.000Z"],
    [{ timestamp: "2026-01-05T03:00:00.000Z" }, "2026-01-05T03:00:00.000Z"],
    [
      { serverTime: "2026-01-05T02:00:00.000Z", timestamp: "2026-01-05T03:00:00.000Z" },
      "2026-01-05T02:00:00.000Z",
    ],
    [{}, undefined],
  ])("%j offers %s with the times around the request", async (data, stamp) => {
    vi.spyOn(performance, "now").mockReturnValueOnce(1000).mockReturnValueOnce(1100);
    stubFetch(() => ok(data));
    await rentalRequest("/health", null, undefined);
    expect(observe).toHaveBeenCalledExactlyOnceWith(stamp, 1000, 1100);
  });
});
