import { afterEach, describe, expect, it, vi } from "vitest";
import {
  answer,
  ok,
  presence,
  stubCore,
  storeImage,
  type CoreRequest,
} from "../../test/accountCore";
import { makeToken } from "../../test/tokens";
import { TormvaleApiError } from "../foundation/apiError";
import { pollingTimeoutMs } from "../foundation/requestTimeout";
import { refreshPresence } from "./presence";
import { fetchRoster } from "./roster";
import type { RobotRecord } from "./types";

const token = makeToken({ supertokens_id: "sub-1" });

function statusId(request: CoreRequest): string | null {
  const match = /^\/v1\/device\/([^/]+)\/status$/.exec(request.path);
  return match?.[1] === undefined ? null : decodeURIComponent(match[1]);
}

/** A core whose roster answer is `roster` and whose robots are all online. */
function coreWithRoster(roster: Response) {
  return stubCore((request) => {
    if (request.path === "/v1/me/devices") return roster;
    const id = statusId(request);
    return id === null ? answer(404) : presence(id, "online");
  });
}

describe("fetchRoster", () => {
  it("keeps the reachable Tessirods in the answer's order, with fresh presence", async () => {
    const requests = coreWithRoster(
      ok({
        devices: [
          {
            kind: "tessirod",
            id: "TSD-9651",
            name: "Pelkor",
            roles: ["operator"],
            availability: "maintenance",
          },
          { kind: "TESSIROD", id: "TSD-1851", roles: ["renter", "operator"] },
          { kind: "trellan", id: "TRL-1", roles: ["operator"] },
          { kind: "tessirod", id: "TSD-2", roles: ["viewer"], accessBasis: "operator" },
          { kind: "tessirod", id: "TSD-3", accessBasis: "operator" },
          { id: "TSD-4", roles: ["operator"] },
          { kind: "tessirod", roles: ["operator"] },
          "TSD-5",
          { kind: "tessirod", id: "TSD-6", roles: ["registrar"] },
        ],
      }),
    );
    const robots = await fetchRoster(token);
    expect(robots.map((robot) => [robot.id, robot.accessBasis, robot.accessDetail])).toEqual([
      ["TSD-9651", "operator", "CITY OPERATOR VERIFIED"],
      ["TSD-1851", "operator", "CITY OPERATOR VERIFIED"],
      ["TSD-6", "registrar", "DEVICE REGISTRAR VERIFIED"],
    ]);
    // The roster's own availability, maintenance included, gives way to presence.
    expect(robots.every((robot) => robot.availability === "online")).toBe(true);

    const [roster, ...statuses] = requests;
    expect(roster?.path).toBe("/v1/me/devices");
    expect(roster?.init).toMatchObject({ method: "GET", cache: "no-store", credentials: "omit" });
    expect(new Headers(roster?.init.headers).get("Authorization")).toBe(`Bearer ${token}`);
    expect(statuses.map(statusId)).toEqual(["TSD-9651", "TSD-1851", "TSD-6"]);
  });

  it("takes a bare list and ignores the success flag", async () => {
    coreWithRoster(answer(200, [{ kind: "tessirod", id: "TSD-1", roles: ["operator"] }]));
    await expect(fetchRoster(token)).resolves.toHaveLength(1);
    coreWithRoster(answer(200, { success: false, data: { tessirods: [] } }));
    await expect(fetchRoster(token)).resolves.toEqual([]);
  });

  it.each([
    [answer(401), "Tormvale Core Engine rejected the session.", 401],
    [answer(403), "Tormvale Core Engine rejected the session.", 403],
    [
      answer(502, "<html>Bad Gateway</html>"),
      "Tormvale Core Engine devices request failed with HTTP 502.",
      502,
    ],
    [
      answer(200, "<html>proxy</html>"),
      "Tormvale Core Engine returned an invalid devices list.",
      502,
    ],
    [ok({ devices: null }), "Tormvale Core Engine returned an invalid devices list.", 502],
  ])("fails with the message of the answer (%#)", async (response, message, status) => {
    const requests = coreWithRoster(response);
    const failure = fetchRoster(token);
    await expect(failure).rejects.toBeInstanceOf(TormvaleApiError);
    await expect(failure).rejects.toMatchObject({ message, status });
    expect(requests).toHaveLength(1);
  });

  it("fails as a whole on one invalid picture, without asking presence", async () => {
    const requests = coreWithRoster(
      answer(200, [
        { kind: "tessirod", id: "TSD-1", roles: ["operator"], image: storeImage("a") },
        {
          kind: "tessirod",
          id: "TSD-2",
          roles: ["operator"],
          image: { url: "https://evil.test/b.jpg", expiresAt: "2099-01-01T00:00:00Z" },
        },
      ]),
    );
    await expect(fetchRoster(token)).rejects.toMatchObject({ message: "Invalid entity image." });
    expect(requests).toHaveLength(1);
  });

  it("does not judge the pictures of rows it drops", async () => {
    coreWithRoster(
      answer(200, [{ kind: "trellan", id: "TRL-1", roles: ["operator"], image: "bad" }]),
    );
    await expect(fetchRoster(token)).resolves.toEqual([]);
  });
});

describe("refreshPresence", () => {
  const robot = (
    id: string,
    availability: RobotRecord["availability"] = "maintenance",
  ): RobotRecord => ({
    id,
    name: id,
    unitClass: "FIELD TESSIROD",
    availability,
    accessBasis: "operator",
    accessDetail: "CITY OPERATOR VERIFIED",
    image: null,
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks every robot at once, its id percent-encoded, without credentials or headers", async () => {
    const requests = stubCore(() => "hang");
    const controller = new AbortController();
    const pending = refreshPresence([robot("TSD 1/a?b"), robot("TSD-2")], controller.signal);
    // Both requests are out before either answered.
    expect(requests.map((request) => request.path)).toEqual([
      "/v1/device/TSD%201%2Fa%3Fb/status",
      "/v1/device/TSD-2/status",
    ]);
    expect(requests[0]?.init).toMatchObject({ method: "GET", cache: "no-store" });
    expect(requests[0]?.init.credentials).toBeUndefined();
    expect(requests[0]?.init.headers).toBeUndefined();
    controller.abort();
    await expect(pending).rejects.toBeDefined();
  });

  it.each([
    ["online for this robot", "online", () => presence("TSD-1", "online")],
    ["offline for this robot", "offline", () => presence("TSD-1", "offline")],
    ["online for another robot", "offline", () => presence("TSD-9", "online")],
    ["online for the id in other case", "offline", () => presence("tsd-1", "online")],
    ["online in other case", "offline", () => presence("TSD-1", "ONLINE")],
    [
      "online with blanks around",
      "online",
      () => ok({ id: " TSD-1 ", connectionStatus: " online " }),
    ],
    [
      "online outside data",
      "offline",
      () => answer(200, { id: "TSD-1", connectionStatus: "online" }),
    ],
    [
      "online with an error status",
      "offline",
      () => answer(500, { success: true, data: { id: "TSD-1", connectionStatus: "online" } }),
    ],
    ["a body that is no JSON", "offline", () => answer(200, "<html>")],
    ["a failed request", "offline", () => Promise.reject(new TypeError("Failed to fetch"))],
  ])("an answer %s gives %s", async (_, expected, respond) => {
    stubCore(respond);
    const [result] = await refreshPresence([robot("TSD-1")]);
    expect(result?.availability).toBe(expected);
  });

  it("marks only the robot whose request failed offline", async () => {
    stubCore((request) =>
      statusId(request) === "TSD-2"
        ? Promise.reject(new TypeError("Failed to fetch"))
        : presence(statusId(request) ?? "", "online"),
    );
    const robots = await refreshPresence([robot("TSD-1"), robot("TSD-2"), robot("TSD-3")]);
    expect(robots.map((r) => r.availability)).toEqual(["online", "offline", "online"]);
    expect(robots[0]).toEqual({ ...robot("TSD-1"), availability: "online" });
  });

  it("gives up on a robot that never answers and keeps the others", async () => {
    vi.useFakeTimers();
    stubCore((request) =>
      statusId(request) === "TSD-2" ? "hang" : presence(statusId(request) ?? "", "online"),
    );
    const pending = refreshPresence([robot("TSD-1"), robot("TSD-2")]);
    await vi.advanceTimersByTimeAsync(pollingTimeoutMs);
    await expect(pending).resolves.toMatchObject([
      { availability: "online" },
      { availability: "offline" },
    ]);
  });

  it("passes the failure on once its signal has fired", async () => {
    stubCore(() => "hang");
    const controller = new AbortController();
    const pending = refreshPresence([robot("TSD-1")], controller.signal);
    controller.abort(new DOMException("stopped", "AbortError"));
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
  });
});
