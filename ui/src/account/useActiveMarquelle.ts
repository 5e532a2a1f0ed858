import { useEffect, useMemo, useState } from "react";
import { fetchMarquelle } from "./marquelle";
import { clearMarquelleCache, readMarquelleCache, writeMarquelleCache } from "./marquelleCache";
import type { MarquelleArtwork } from "./types";

interface Fetched {
  badgeId: string;
  artwork: MarquelleArtwork | null;
}

/**
 * The artwork of the operator's active badge: the cached artwork at once,
 * then what the service answers for that badge (a 404 thus shows no badge).
 * A failed request keeps the cached artwork; badge failures never touch the
 * session.
 */
export function useActiveMarquelle(badgeId: string | null): MarquelleArtwork | null {
  const [fetched, setFetched] = useState<Fetched | null>(null);
  const cached = useMemo(() => (badgeId === null ? null : readMarquelleCache(badgeId)), [badgeId]);

  useEffect(() => {
    if (badgeId === null) return;
    const controller = new AbortController();
    fetchMarquelle(badgeId, controller.signal).then(
      (artwork) => {
        if (controller.signal.aborted) return;
        setFetched({ badgeId, artwork });
        if (artwork !== null) writeMarquelleCache(artwork);
        else clearMarquelleCache();
      },
      (error: unknown) => {
        // A request cancelled through the shell fails with a plain error, so
        // the signal tells a cancellation apart from a failure.
        if (controller.signal.aborted) return;
        console.warn("Failed to load the active marquelle.", error);
      },
    );
    return () => controller.abort();
  }, [badgeId]);

  if (badgeId === null) return null;
  return fetched !== null && fetched.badgeId === badgeId ? fetched.artwork : cached;
}
