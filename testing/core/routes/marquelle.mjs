// The badge catalogue of the core stand-in: our own generated artworks,
// served in pages with a cursor under one revision, with controls that let
// tests change the catalogue while it is being read.

import { createHash } from "node:crypto";

import { standInBadges } from "../../lib/badges.mjs";
import { fail, ok } from "../reply.mjs";

/** Items of one page at most, as the service allows. */
const MAX_LIMIT = 100;

function revisionOf(items, generation) {
  const hash = createHash("sha256");
  hash.update(String(generation));
  for (const item of items) hash.update(`${item.id}:${item.version};`);
  return hash.digest("hex");
}

/**
 * The catalogue's state and its controls, kept on the stand-in's state so
 * that tests reach them: `setItems(items)`, `setCount(n)` (generated
 * badges), `changeRevision()`, `changeOnEveryPage(on)` (every page answers
 * under a new revision, so a reader never finishes), `reset()`.
 */
export function createCatalog() {
  let items = standInBadges();
  let generation = 0;
  let changing = false;
  return {
    get items() {
      return items;
    },
    revision: () => revisionOf(items, generation),
    page(offset, limit) {
      if (changing) generation += 1;
      const slice = items.slice(offset, offset + limit);
      const end = offset + slice.length;
      return {
        revision: revisionOf(items, generation),
        items: slice,
        nextCursor: end < items.length ? `o${end}` : null,
      };
    },
    setItems(next) {
      items = next;
    },
    setCount(count) {
      items = standInBadges(count);
    },
    changeRevision() {
      generation += 1;
    },
    changeOnEveryPage(on = true) {
      changing = on;
    },
    reset() {
      items = standInBadges();
      generation = 0;
      changing = false;
    },
  };
}

export function catalogRoutes(router, state) {
  state.marquelleCatalog ??= createCatalog();
  const catalog = state.marquelleCatalog;

  router.get("/v1/marquelle/catalog", ({ query }) => {
    const limitText = query.get("limit") ?? String(MAX_LIMIT);
    const limit = Number(limitText);
    if (!/^\d+$/.test(limitText) || limit < 1 || limit > MAX_LIMIT)
      return fail(400, "Invalid limit.");
    const cursor = query.get("cursor");
    let offset = 0;
    if (cursor !== null) {
      const match = /^o(\d+)$/.exec(cursor);
      if (!match || Number(match[1]) > catalog.items.length) return fail(400, "Invalid cursor.");
      offset = Number(match[1]);
    }
    return ok(catalog.page(offset, limit));
  });
}
