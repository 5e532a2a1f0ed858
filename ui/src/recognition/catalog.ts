// The badge catalogue from the core web service: paged, read whole within
// one revision, and validated strictly, because every item becomes a
// template that frames of the robot's video are matched against.

import { TormvaleApiError } from "../foundation/apiError";
import { apiFetch, coreApiBase } from "../foundation/apiFetch";
import { bodyLimits, readBoundedJson } from "../foundation/boundedBody";
import type { CatalogItem, MarquelleCatalog } from "./types";

/** Items of the whole catalogue at most: the worker matches every frame against all of them. */
export const maxCatalogItems = 4096;
/** Items of one page at most. */
const maxPageItems = 100;
/** Pages of one attempt at most: a service that never ends the list is broken. */
const maxPages = 64;
/** Attempts that may restart because the catalogue changed while it was read. */
const maxAttempts = 3;

export const catalogFailed = "Marquelle catalog request failed.";
export const catalogInvalid = "Invalid Marquelle catalog.";
export const catalogTooLarge = "Marquelle catalog capacity exceeded.";
export const catalogChanging = "Marquelle catalog changed repeatedly.";

const revisionPattern = /^[0-9a-f]{64}$/;
const idPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const colourPattern = /^#[0-9A-F]{6}$/;
const cursorPattern = /^[A-Za-z0-9_-]+$/;
const maxCursorLength = 256;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * A catalogue item when it is well formed: a UUID id (kept lower-cased), a
 * version of 64 lower-case hexadecimal digits, 2 to 16 upper-case colours,
 * and 4,096 palette indices each naming one of them. Null otherwise.
 */
export function validateCatalogItem(value: unknown): CatalogItem | null {
  if (!isRecord(value)) return null;
  const { id, version, palette, pixels } = value;
  if (typeof id !== "string" || !idPattern.test(id)) return null;
  if (typeof version !== "string" || !revisionPattern.test(version)) return null;
  if (!Array.isArray(palette) || palette.length < 2 || palette.length > 16) return null;
  if (!palette.every((entry) => typeof entry === "string" && colourPattern.test(entry)))
    return null;
  if (!Array.isArray(pixels) || pixels.length !== 4096) return null;
  const cells = new Uint8Array(4096);
  for (let i = 0; i < 4096; i += 1) {
    const cell: unknown = pixels[i];
    if (!Number.isInteger(cell) || (cell as number) < 0 || (cell as number) >= palette.length)
      return null;
    cells[i] = cell as number;
  }
  return { id: id.toLowerCase(), version, pixels: cells, palette: [...(palette as string[])] };
}

interface CatalogPage {
  revision: string;
  items: unknown[];
  nextCursor: string | null;
}

function readPage(body: unknown): CatalogPage | null {
  if (!isRecord(body) || body.success !== true || !isRecord(body.data)) return null;
  const { revision, items, nextCursor } = body.data;
  if (typeof revision !== "string" || !revisionPattern.test(revision)) return null;
  if (!Array.isArray(items) || items.length > maxPageItems) return null;
  if (
    nextCursor !== null &&
    (typeof nextCursor !== "string" ||
      nextCursor.length > maxCursorLength ||
      !cursorPattern.test(nextCursor))
  )
    return null;
  return { revision, items, nextCursor };
}

const invalid = () => new TormvaleApiError(catalogInvalid, 502);

/** Thrown inside an attempt when the catalogue changed under it. */
class Restart extends Error {}

type Fetcher = (url: string, init: RequestInit) => Promise<Response>;

async function readAttempt(signal: AbortSignal, fetcher: Fetcher): Promise<MarquelleCatalog> {
  let revision: string | null = null;
  let cursor: string | null = null;
  const items: CatalogItem[] = [];
  const seenIds = new Set<string>();
  const seenCursors = new Set<string>();
  for (let page = 0; page < maxPages; page += 1) {
    signal.throwIfAborted();
    const query = new URLSearchParams({ limit: String(maxPageItems) });
    if (cursor !== null) query.set("cursor", cursor);
    const response = await fetcher(`${coreApiBase}/v1/marquelle/catalog?${query.toString()}`, {
      method: "GET",
      cache: "no-store",
      credentials: "omit",
      signal,
    });
    if (response.status === 409) throw new Restart();
    if (response.status < 200 || response.status > 299) {
      throw new TormvaleApiError(catalogFailed, response.status);
    }
    let body: unknown;
    try {
      body = await readBoundedJson(response, bodyLimits.catalogPage, "badge catalogue page");
    } catch (error) {
      if (signal.aborted) throw error;
      throw invalid();
    }
    const content = readPage(body);
    if (content === null) throw invalid();
    if (revision !== null && content.revision !== revision) throw new Restart();
    revision = content.revision;
    for (const raw of content.items) {
      const item = validateCatalogItem(raw);
      if (item === null) throw invalid();
      // Ids are kept lower-cased, so two spellings of one id are one badge.
      if (seenIds.has(item.id)) throw invalid();
      seenIds.add(item.id);
      items.push(item);
      if (items.length > maxCatalogItems) throw new TormvaleApiError(catalogTooLarge, 413);
    }
    if (content.nextCursor === null) return { revision, items };
    if (content.items.length === 0 || seenCursors.has(content.nextCursor)) throw invalid();
    seenCursors.add(content.nextCursor);
    cursor = content.nextCursor;
  }
  throw invalid();
}

/**
 * The whole catalogue, read page by page within one revision. A change of
 * revision (or a 409) while it is read starts over from the first page, at
 * most three times.
 */
export async function fetchMarquelleCatalog(
  signal: AbortSignal,
  fetcher: Fetcher = apiFetch,
): Promise<MarquelleCatalog> {
  for (let attempt = 0; attempt < maxAttempts; attempt += 1) {
    try {
      return await readAttempt(signal, fetcher);
    } catch (error) {
      if (!(error instanceof Restart)) throw error;
    }
  }
  throw new TormvaleApiError(catalogChanging, 409);
}
