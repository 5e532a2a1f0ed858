import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { ok, stubFetch, storeImage } from "../../test/rentalAnswers";
import type { EntityImage } from "../foundation/records";
import { coreApiBase } from "../foundation/apiFetch";
import { startDemoPhotos } from "./demoPhotos";
import { demoFleet } from "./demoFleet";
import { useDemoPhotos } from "./useDemoPhotos";

const start = Date.parse("2026-01-05T00:00:00Z");
const inAnHour = new Date(start + 3_600_000).toISOString();

beforeEach(() => {
  vi.useFakeTimers({ now: start });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the demo fleet", () => {
  it("offers GRESHAWK (unavailable) and PELKOR, in this order, without photos", () => {
    expect(demoFleet).toEqual([
      { id: "TSD-1851", name: "GRESHAWK", available: false, image: null },
      { id: "TSD-9651", name: "PELKOR", available: true, image: null },
    ]);
  });
});

describe("startDemoPhotos", () => {
  function run(photoOf: (id: string) => Promise<EntityImage | null>) {
    const asked: string[] = [];
    const onPhotos = vi.fn<(photos: ReadonlyMap<string, EntityImage | null>) => void>();
    const stop = startDemoPhotos({
      token: "tok",
      fetchPhoto: (id) => {
        asked.push(id);
        return photoOf(id);
      },
      onPhotos,
    });
    return { asked, onPhotos, stop };
  }

  it("asks for every robot at once and not again for a photo that is fresh or absent", async () => {
    const photos = run((id) =>
      Promise.resolve(id === "TSD-9651" ? storeImage("pelkor", inAnHour) : null),
    );
    expect(photos.asked).toEqual(["TSD-1851", "TSD-9651"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(photos.onPhotos).toHaveBeenLastCalledWith(
      new Map([
        ["TSD-1851", null],
        ["TSD-9651", storeImage("pelkor", inAnHour)],
      ]),
    );
    await vi.advanceTimersByTimeAsync(15_000);
    expect(photos.asked).toHaveLength(2);
    photos.stop();
  });

  it("renews a photo whose address expires within 30 s", async () => {
    // Expires at 60 s: fresh at the 15 s tick (45 s left), renewed at 45 s (15 s left).
    const expiring = storeImage("pelkor", new Date(start + 60_000).toISOString());
    const photos = run((id) => Promise.resolve(id === "TSD-9651" ? expiring : null));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(photos.asked).toEqual(["TSD-1851", "TSD-9651"]);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(photos.asked).toEqual(["TSD-1851", "TSD-9651", "TSD-9651"]);
    photos.stop();
  });

  it("warns about a failed photo, leaves it missing and asks again on the next tick", async () => {
    expectConsole("warn", "Failed to load the TSD-9651 photo.");
    let failing = true;
    const photos = run((id) =>
      id === "TSD-9651" && failing
        ? Promise.reject(new Error("offline"))
        : Promise.resolve(id === "TSD-9651" ? storeImage("pelkor", inAnHour) : null),
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(photos.onPhotos).toHaveBeenLastCalledWith(new Map([["TSD-1851", null]]));
    failing = false;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(photos.asked).toEqual(["TSD-1851", "TSD-9651", "TSD-9651"]);
    expect(photos.onPhotos.mock.lastCall?.[0].get("TSD-9651")).toEqual(
      storeImage("pelkor", inAnHour),
    );
    photos.stop();
  });

  it("stops: aborts the requests and drops their answers silently", async () => {
    const signals: AbortSignal[] = [];
    const onPhotos = vi.fn();
    const stop = startDemoPhotos({
      token: null,
      fetchPhoto: (_id, _token, signal) => {
        signals.push(signal);
        return Promise.reject(new Error("Request cancelled"));
      },
      onPhotos,
    });
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(signals.map((s) => s.aborted)).toEqual([true, true]);
    expect(onPhotos).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("useDemoPhotos", () => {
  it("loads the photos with the token and starts over when it changes", async () => {
    const requests = stubFetch((url, init) => {
      const id = decodeURIComponent(url.split("/device/")[1]?.split("/")[0] ?? "");
      const signedIn = new Headers(init.headers).has("Authorization");
      return ok({ deviceId: id, image: signedIn ? storeImage(id, inAnHour) : null });
    });
    const { result, rerender, unmount } = renderHook(({ token }) => useDemoPhotos(token), {
      initialProps: { token: null as string | null },
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(requests.map((r) => r.url)).toEqual([
      `${coreApiBase}/v1/device/TSD-1851/schedule`,
      `${coreApiBase}/v1/device/TSD-9651/schedule`,
    ]);
    expect([...result.current]).toEqual([
      ["TSD-1851", null],
      ["TSD-9651", null],
    ]);

    rerender({ token: "tok" });
    expect(result.current.size).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.get("TSD-9651")).toEqual(storeImage("TSD-9651", inAnHour));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
