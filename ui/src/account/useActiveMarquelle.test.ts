import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { answer, ok, stubCore, type CoreAnswer } from "../../test/accountCore";
import { expectConsole } from "../../test/console";
import { storageKeys } from "../foundation/storageKeys";
import { writeMarquelleCache } from "./marquelleCache";
import type { MarquelleArtwork } from "./types";
import { useActiveMarquelle } from "./useActiveMarquelle";

const first = "0f8fad5b-d9cb-469f-a165-70867728950e";
const second = "1f8fad5b-d9cb-469f-a165-70867728950e";

function artworkOf(id: string, colour: string): MarquelleArtwork {
  return { id, pixels: Array.from({ length: 4096 }, () => 1), palette: ["#000000", colour] };
}

const cached = artworkOf(first, "#111111");
const fresh = artworkOf(first, "#222222");

function cachedBadge(): unknown {
  const text = localStorage.getItem(storageKeys.marquelleCache);
  return text === null ? null : JSON.parse(text);
}

function serve(respond: (id: string) => CoreAnswer) {
  return stubCore((request) => respond(decodeURIComponent(request.path.split("/").at(-1) ?? "")));
}

beforeEach(() => localStorage.clear());

describe("useActiveMarquelle", () => {
  it("gives nothing and asks nothing without a badge", () => {
    const requests = serve(() => ok({ marquelle: fresh }));
    const { result } = renderHook(() => useActiveMarquelle(null));
    expect(result.current).toBeNull();
    expect(requests).toHaveLength(0);
  });

  it("serves the cached artwork at once, then the fetched one, and caches that", async () => {
    writeMarquelleCache(cached);
    serve(() => ok({ marquelle: fresh }));
    const { result } = renderHook(() => useActiveMarquelle(first));
    expect(result.current).toEqual(cached);
    await waitFor(() => expect(result.current).toEqual(fresh));
    expect(cachedBadge()).toEqual(fresh);
  });

  it("shows no badge once the service no longer knows it, and forgets the cached one", async () => {
    writeMarquelleCache(cached);
    const requests = serve(() => answer(404));
    const { result } = renderHook(() => useActiveMarquelle(first));
    await waitFor(() => expect(requests).toHaveLength(1));
    await waitFor(() => expect(result.current).toBeNull());
    expect(cachedBadge()).toBeNull();
  });

  it("keeps the cached artwork when the request fails", async () => {
    expectConsole("warn", "Failed to load the active marquelle.");
    writeMarquelleCache(cached);
    serve(() => answer(500));
    const { result } = renderHook(() => useActiveMarquelle(first));
    await waitFor(() => expect(cachedBadge()).toEqual(cached));
    // Let the failure settle, then check nothing changed.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(result.current).toEqual(cached);
  });

  it("does not use another badge's cached artwork", () => {
    writeMarquelleCache(cached);
    serve(() => "hang");
    const { result } = renderHook(() => useActiveMarquelle(second));
    expect(result.current).toBeNull();
  });

  it("aborts the request of a badge it no longer shows and never shows its answer", async () => {
    let answerFirst: (response: Response) => void = () => undefined;
    const requests = serve((id) =>
      id === first
        ? new Promise<Response>((resolve) => (answerFirst = resolve))
        : ok({ marquelle: artworkOf(second, "#333333") }),
    );
    const { result, rerender } = renderHook(
      (props: { id: string | null }) => useActiveMarquelle(props.id),
      { initialProps: { id: first } },
    );
    rerender({ id: second });
    expect(requests[0]?.init.signal?.aborted).toBe(true);
    await waitFor(() => expect(result.current?.id).toBe(second));
    answerFirst(ok({ marquelle: fresh }));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(result.current?.id).toBe(second);
    expect(cachedBadge()).toMatchObject({ id: second });
  });

  it("aborts its request when unmounted", () => {
    const requests = serve(() => "hang");
    const { unmount } = renderHook(() => useActiveMarquelle(first));
    unmount();
    expect(requests[0]?.init.signal?.aborted).toBe(true);
  });
});
