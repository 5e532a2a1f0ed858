import { bodyLimits } from "../foundation/boundedBody";
import { TormvaleApiError } from "../foundation/apiError";
import { apiFetch, coreApiBase } from "../foundation/apiFetch";
import { asObject, isUuid, ownField, readJsonBody } from "./fields";
import type { MarquelleArtwork } from "./types";

/** Side of a badge picture, in cells. */
export const marquelleSide = 64;
/** Cells of a badge picture: 64 x 64, row by row. */
export const marquelleCells = marquelleSide * marquelleSide;
/** A palette index addresses one of at most 16 colours. */
const maxPaletteIndex = 15;

const colourPattern = /^#[0-9a-f]{6}$/i;

function paletteColour(entry: unknown): string | null {
  const text = typeof entry === "string" ? entry : ownField(asObject(entry) ?? {}, "hex");
  return typeof text === "string" && colourPattern.test(text) ? text : null;
}

/**
 * The badge artwork of a record when it is the badge asked for and well
 * formed: 4,096 palette indices from 0 to 15 and 2 to 16 colours, each a
 * text or an object with a `hex` text. Null on any violation.
 */
export function validateMarquelle(record: unknown, badgeId: string): MarquelleArtwork | null {
  const object = asObject(record);
  if (object === null) return null;
  const id = ownField(object, "id");
  if (typeof id !== "string" || id.toLowerCase() !== badgeId.toLowerCase()) return null;

  const pixels = ownField(object, "pixels");
  if (!Array.isArray(pixels) || pixels.length !== marquelleCells) return null;
  const cells: number[] = [];
  for (const cell of pixels as unknown[]) {
    if (!Number.isInteger(cell) || (cell as number) < 0 || (cell as number) > maxPaletteIndex) {
      return null;
    }
    cells.push(cell as number);
  }

  const palette = ownField(object, "palette");
  if (!Array.isArray(palette) || palette.length < 2 || palette.length > 16) return null;
  const colours: string[] = [];
  for (const entry of palette as unknown[]) {
    const colour = paletteColour(entry);
    if (colour === null) return null;
    colours.push(colour);
  }
  return { id: badgeId.toLowerCase(), pixels: cells, palette: colours };
}

/**
 * Loads a badge's artwork: null when the id is no UUID (nothing is asked)
 * or the service knows no such badge (404).
 */
export async function fetchMarquelle(
  badgeId: string,
  signal?: AbortSignal,
): Promise<MarquelleArtwork | null> {
  if (!isUuid(badgeId)) return null;
  const response = await apiFetch(`${coreApiBase}/v1/marquelle/${encodeURIComponent(badgeId)}`, {
    method: "GET",
    cache: "no-store",
    credentials: "omit",
    signal,
  });
  if (response.status === 404) return null;
  if (!response.ok) {
    throw new TormvaleApiError(
      `Marquelle request failed with HTTP ${response.status}.`,
      response.status,
    );
  }
  const envelope = asObject(await readJsonBody(response, bodyLimits.badge, "badge answer"));
  const data = envelope !== null ? asObject(ownField(envelope, "data")) : null;
  const artwork =
    envelope !== null && ownField(envelope, "success") === true && data !== null
      ? validateMarquelle(ownField(data, "marquelle"), badgeId)
      : null;
  if (artwork === null) {
    throw new TormvaleApiError("Marquelle response did not contain a valid marquelle.", 502);
  }
  return artwork;
}
