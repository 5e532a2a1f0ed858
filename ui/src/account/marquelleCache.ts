// The operator's active badge artwork, kept so that the badge shows at once
// on the next start. It holds one artwork, that of the last active badge,
// and is used only for the badge id it was stored for.

import { readStoredJson, removeStored, writeStoredJson } from "../foundation/storage";
import { storageKeys } from "../foundation/storageKeys";
import { validateMarquelle } from "./marquelle";
import type { MarquelleArtwork } from "./types";

/** The cached artwork when it is that of `badgeId`, else null. */
export function readMarquelleCache(badgeId: string): MarquelleArtwork | null {
  const stored = readStoredJson("local", storageKeys.marquelleCache);
  return stored === undefined ? null : validateMarquelle(stored, badgeId);
}

/** Stores the artwork as the one cached badge. */
export function writeMarquelleCache(artwork: MarquelleArtwork): void {
  writeStoredJson("local", storageKeys.marquelleCache, {
    id: artwork.id,
    pixels: artwork.pixels,
    palette: artwork.palette,
  });
}

/** Forgets the cached badge. */
export function clearMarquelleCache(): void {
  removeStored("local", storageKeys.marquelleCache);
}
