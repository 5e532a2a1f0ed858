import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  answer,
  ok,
  presence,
  stubCore,
  storeImage,
  type CoreRequest,
} from "../../test/accountCore";
import { expectConsole } from "../../test/console";
import { makeToken } from "../../test/tokens";
import { presenceRefreshMs, startPresenceRefresh } from "./presenceRefresh";
import type { RobotRecord } from "./types";

const token = makeToken({ supertokens_id: "sub-1" });
const start = Date.parse("2026-02-01T10:00:00.000Z");

function robot(id: string, image: RobotRecord["image"] = null): RobotRecord {
  return {
    id,
    name: id,
    unitClass: "FIELD TESSIROD",
    availability: "offline",
    accessBasis: "operator",
    accessDetail: "CITY OPERATOR VERIFIED",
    image,
  };
}

function statusId(request: CoreRequest): string | null {
  const match = /^\/v1\/device\/([^/]+)\/status$/.exec(request.path);
  return match?.[1] === undefined ? null : decodeURIComponent(match[1]);
}

const paths = (requests: CoreRequest[]) => requests.map((request) => request.path);

let controller: AbortController;

beforeEach(() => {
  vi.useFakeTimers({ now: start });
  controller = new AbortController();
});

afterEach(() => {
  controller.abort();
  vi.useRealTimers();
});

describe("startPresenceRefresh", () => {
  it("asks presence every 15 s, the first time 15 s after the start", async () => {
    const requests = stubCore((request) => presence(statusId(request) ?? "", "online"));
    const onRobots = vi.fn();
    startPresenceRefresh({ token, robots: [robot("TSD-1")], signal: controller.signal, onRobots });

    await vi.advanceTimersByTimeAsync(presenceRefreshMs - 1);
    expect(requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(paths(requests)).toEqual(["/v1/device/TSD-1/status"]);
    expect(onRobots).toHaveBeenLastCalledWith([{ ...robot("TSD-1"), availability: "online" }]);

    await vi.advanceTimersByTimeAsync(presenceRefreshMs);
    expect(requests).toHaveLength(2);
  });

  it("does nothing for an empty list", async () => {
    const requests = stubCore(() => answer(500));
    startPresenceRefresh({ token, robots: [], signal: controller.signal, onRobots: vi.fn() });
    await vi.advanceTimersByTimeAsync(presenceRefreshMs * 4);
    expect(requests).toHaveLength(0);
  });

  it("refreshes from the last list it received", async () => {
    let connection = "online";
    stubCore((request) => presence(statusId(request) ?? "", connection));
    const seen: string[] = [];
    startPresenceRefresh({
      token,
      robots: [robot("TSD-1")],
      signal: controller.signal,
      onRobots: (robots) => seen.push(robots[0]?.availability ?? "none"),
    });
    await vi.advanceTimersByTimeAsync(presenceRefreshMs);
    connection = "offline";
    await vi.advanceTimersByTimeAsync(presenceRefreshMs);
    expect(seen).toEqual(["online", "offline"]);
  });

  it("gives up on a robot that never answers before the next refresh is due", async () => {
    const requests = stubCore((request) =>
      statusId(request) === "TSD-2" ? "hang" : presence(statusId(request) ?? "", "online"),
    );
    const onRobots = vi.fn();
    startPresenceRefresh({
      token,
      robots: [robot("TSD-1"), robot("TSD-2")],
      signal: controller.signal,
      onRobots,
    });
    await vi.advanceTimersByTimeAsync(presenceRefreshMs * 2);
    expect(onRobots).toHaveBeenCalledTimes(1);
    expect(onRobots).toHaveBeenLastCalledWith([
      { ...robot("TSD-1"), availability: "online" },
      { ...robot("TSD-2"), availability: "offline" },
    ]);
    // The second refresh went out: the hung request did not block it.
    expect(requests).toHaveLength(4);
  });

  it("reloads the roster when a picture expires within 30 s, and starts the period again for the new robots", async () => {
    const soon = new Date(start + presenceRefreshMs + 29_999).toISOString();
    const later = new Date(start + 3_600_000).toISOString();
    const requests = stubCore((request) => {
      if (request.path === "/v1/me/devices") {
        // The reload takes 5 s, so a restarted period is told apart from the old one.
        return new Promise<Response>((resolve) =>
          setTimeout(
            () =>
              resolve(
                ok({
                  devices: [
                    {
                      kind: "tessirod",
                      id: "TSD-1",
                      roles: ["operator"],
                      image: storeImage("1", later),
                    },
                    { kind: "tessirod", id: "TSD-3", roles: ["registrar"] },
                  ],
                }),
              ),
            5_000,
          ),
        );
      }
      return presence(statusId(request) ?? "", "online");
    });
    const onRobots = vi.fn();
    startPresenceRefresh({
      token,
      robots: [robot("TSD-1", storeImage("1", soon)), robot("TSD-2")],
      signal: controller.signal,
      onRobots,
    });

    await vi.advanceTimersByTimeAsync(presenceRefreshMs + 5_000);
    expect(paths(requests)).toEqual([
      "/v1/me/devices",
      "/v1/device/TSD-1/status",
      "/v1/device/TSD-3/status",
    ]);
    expect(new Headers(requests[0]?.init.headers).get("Authorization")).toBe(`Bearer ${token}`);
    expect(onRobots.mock.lastCall?.[0]).toMatchObject([
      { id: "TSD-1", image: storeImage("1", later), availability: "online" },
      { id: "TSD-3", availability: "online" },
    ]);

    // The period started again when the robots changed, 20 s after the start,
    // so nothing is asked at 30 s. The fresh pictures last long enough: the
    // refresh at 35 s asks presence only.
    await vi.advanceTimersByTimeAsync(presenceRefreshMs - 5_000);
    expect(requests).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(paths(requests.slice(3))).toEqual([
      "/v1/device/TSD-1/status",
      "/v1/device/TSD-3/status",
    ]);
  });

  it("keeps presence-only refreshes while every picture lasts longer than 30 s", async () => {
    const lasting = new Date(start + presenceRefreshMs + 30_000).toISOString();
    const requests = stubCore((request) => presence(statusId(request) ?? "", "online"));
    startPresenceRefresh({
      token,
      robots: [robot("TSD-1", storeImage("1", lasting))],
      signal: controller.signal,
      onRobots: vi.fn(),
    });
    await vi.advanceTimersByTimeAsync(presenceRefreshMs);
    expect(paths(requests)).toEqual(["/v1/device/TSD-1/status"]);
  });

  it("keeps the list and the session when a roster reload is refused", async () => {
    expectConsole("error", "Failed to refresh device presence.");
    stubCore(() => answer(401));
    const onRobots = vi.fn();
    startPresenceRefresh({
      token,
      robots: [robot("TSD-1", storeImage("1", new Date(start).toISOString()))],
      signal: controller.signal,
      onRobots,
    });
    await vi.advanceTimersByTimeAsync(presenceRefreshMs);
    expect(onRobots).not.toHaveBeenCalled();
  });

  it("stops, aborting the running request, when its signal fires", async () => {
    const requests = stubCore(() => "hang");
    const onRobots = vi.fn();
    startPresenceRefresh({ token, robots: [robot("TSD-1")], signal: controller.signal, onRobots });
    await vi.advanceTimersByTimeAsync(presenceRefreshMs);
    expect(requests).toHaveLength(1);
    controller.abort();
    expect(requests[0]?.init.signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(presenceRefreshMs * 3);
    expect(requests).toHaveLength(1);
    expect(onRobots).not.toHaveBeenCalled();
  });

  it("stops when a roster reload leaves no robots", async () => {
    const requests = stubCore(() => ok({ devices: [] }));
    startPresenceRefresh({
      token,
      robots: [robot("TSD-1", storeImage("1", new Date(start).toISOString()))],
      signal: controller.signal,
      onRobots: vi.fn(),
    });
    await vi.advanceTimersByTimeAsync(presenceRefreshMs * 3);
    expect(paths(requests)).toEqual(["/v1/me/devices"]);
  });
});
