import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, type Deferred } from "../../test/deferred";
import { answer, ok, stubFetch } from "../../test/rentalAnswers";
import { coreApiBase } from "../foundation/apiFetch";
import { startHealthPing } from "./healthPing";
import { ServerClock, serverClock } from "../foundation/serverClock";
import { useHealthPing } from "./useHealthPing";

let hidden = false;

function setHidden(value: boolean): void {
  hidden = value;
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2026-01-05T00:00:00Z") });
  hidden = false;
  vi.spyOn(document, "hidden", "get").mockImplementation(() => hidden);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("startHealthPing", () => {
  function run() {
    const pings: { signal: AbortSignal; answer: Deferred<unknown> }[] = [];
    const stop = startHealthPing((signal) => {
      const pending = deferred<unknown>();
      pings.push({ signal, answer: pending });
      return pending.promise;
    });
    const answerLast = async (fail = false) => {
      const last = pings.at(-1);
      if (fail) last?.answer.reject(new Error("refused"));
      else last?.answer.resolve({});
      await vi.advanceTimersByTimeAsync(0);
    };
    return { pings, stop, answerLast };
  }

  it("pings at once and every 30 s, a failure changing nothing", async () => {
    const ping = run();
    expect(ping.pings).toHaveLength(1);
    await ping.answerLast(true);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(ping.pings).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(ping.pings).toHaveLength(2);
    await ping.answerLast();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(ping.pings).toHaveLength(3);
    ping.stop();
  });

  it("sends nothing more while a ping is in flight, and does not queue the trigger", async () => {
    const ping = run();
    window.dispatchEvent(new Event("focus"));
    setHidden(false);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(ping.pings).toHaveLength(1);
    await ping.answerLast();
    expect(ping.pings).toHaveLength(1);
    window.dispatchEvent(new Event("focus"));
    expect(ping.pings).toHaveLength(2);
    ping.stop();
  });

  it("sends nothing while the page is hidden and pings at once when it shows", async () => {
    const ping = run();
    await ping.answerLast();
    setHidden(true);
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(90_000);
    expect(ping.pings).toHaveLength(1);
    setHidden(false);
    expect(ping.pings).toHaveLength(2);
    ping.stop();
  });

  it("stops: cancels the ping in flight and hears no trigger", async () => {
    const ping = run();
    ping.stop();
    expect(ping.pings[0]?.signal.aborted).toBe(true);
    await ping.answerLast();
    window.dispatchEvent(new Event("focus"));
    setHidden(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(ping.pings).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("useHealthPing", () => {
  it("asks the service for its time without a token and anchors the page's clock", async () => {
    const requests = stubFetch(() => ok({ serverTime: "2030-06-01T00:00:00.000Z" }));
    const observe = vi.spyOn(serverClock, "observeHttp");
    const { unmount } = renderHook(() => useHealthPing());
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toHaveLength(1);
    const [{ url, init }] = requests as [(typeof requests)[0]];
    expect(url).toBe(`${coreApiBase}/v1/health`);
    expect(init).toMatchObject({ method: "GET", credentials: "omit", cache: "no-store" });
    expect(new Headers(init.headers).has("Authorization")).toBe(false);
    expect(observe).toHaveBeenCalledWith(
      "2030-06-01T00:00:00.000Z",
      expect.any(Number),
      expect.any(Number),
    );
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("gives up a ping that never answers, so the next one can go", async () => {
    const requests = stubFetch(() => new Promise<Response>(() => undefined));
    const { unmount } = renderHook(() => useHealthPing());
    await vi.advanceTimersByTimeAsync(30_000);
    expect(requests).toHaveLength(2);
    expect(requests[0]?.init.signal?.aborted).toBe(true);
    unmount();
  });

  it("pauses while a robot is open and pings at once when it closes", async () => {
    const requests = stubFetch(() => answer(503));
    const { rerender, unmount } = renderHook(({ robotOpen }) => useHealthPing(robotOpen), {
      initialProps: { robotOpen: true },
    });
    await vi.advanceTimersByTimeAsync(90_000);
    window.dispatchEvent(new Event("focus"));
    expect(requests).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
    rerender({ robotOpen: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toHaveLength(1);
    rerender({ robotOpen: true });
    await vi.advanceTimersByTimeAsync(90_000);
    expect(requests).toHaveLength(1);
    unmount();
  });
});

describe("the page's clock after a ping", () => {
  it("re-anchors a clock without an anchor from the health answer", async () => {
    // A clock of its own, fed the way the rental request feeds the page's.
    const clock = new ServerClock(() => performance.now());
    stubFetch(() => ok({ serverTime: "2030-06-01T00:00:00.000Z" }));
    vi.spyOn(serverClock, "observeHttp").mockImplementation((stamp, t0, t1) =>
      clock.observeHttp(stamp, t0, t1),
    );
    const stop = startHealthPing();
    await vi.advanceTimersByTimeAsync(0);
    expect(clock.ready).toBe(true);
    expect(Math.abs(clock.now() - Date.parse("2030-06-01T00:00:00.000Z"))).toBeLessThan(1000);
    stop();
  });
});
