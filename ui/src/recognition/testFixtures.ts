// The badge generator shared with the stand-ins, as the page's tests use it.
import { makeArtworks, type Artwork } from "../../../testing/lib/badges.mjs";
import type { CatalogItem } from "./types";

export * from "../../../testing/lib/badges.mjs";

/** A generated artwork as the catalogue item the controller would hand over. */
export function toCatalogItem(artwork: Artwork): CatalogItem {
  return {
    id: artwork.id,
    version: artwork.version,
    palette: [...artwork.palette],
    pixels: Uint8Array.from(artwork.pixels),
  };
}

/** `count` generated catalogue items from `seed`. */
export function catalogItems(count: number, seed = 1, colours = 3): CatalogItem[] {
  return makeArtworks(count, { seed, colours }).map(toCatalogItem);
}
