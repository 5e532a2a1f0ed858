import { beforeEach, describe, expect, it } from "vitest";
import { answer, ok, stubCore } from "../../test/accountCore";
import { TormvaleApiError } from "../foundation/apiError";
import { storageKeys } from "../foundation/storageKeys";
import { fetchMarquelle, marquelleCells, validateMarquelle } from "./marquelle";
import { clearMarquelleCache, readMarquelleCache, writeMarquelleCache } from "./marquelleCache";

const badge = "0f8fad5b-d9cb-469f-a165-70867728950e";
const pixels = Array.from({ length: marquelleCells }, (_, index) => index % 16);
const palette = Array.from({ length: 16 }, (_, index) => `#${index.toString(16).repeat(6)}`);
const artwork = { id: badge, pixels, palette };

describe("validateMarquelle", () => {
  it("takes a well-formed artwork with the id asked for in lower case", () => {
    expect(validateMarquelle({ ...artwork, id: badge.toUpperCase() }, badge.toUpperCase())).toEqual(
      artwork,
    );
  });

  it("takes palette entries written as objects with a hex text", () => {
    const result = validateMarquelle(
      { ...artwork, palette: [{ hex: "#00FF88" }, "#0a0f0e", { hex: "#ffffff", name: "white" }] },
      badge,
    );
    expect(result?.palette).toEqual(["#00FF88", "#0a0f0e", "#ffffff"]);
  });

  it.each([
    ["no object", "artwork"],
    ["another badge", { ...artwork, id: "1f8fad5b-d9cb-469f-a165-70867728950e" }],
    ["an id that is no text", { ...artwork, id: 7 }],
    ["one pixel short", { ...artwork, pixels: pixels.slice(1) }],
    ["one pixel too many", { ...artwork, pixels: [...pixels, 0] }],
    ["a pixel of 16", { ...artwork, pixels: [16, ...pixels.slice(1)] }],
    ["a negative pixel", { ...artwork, pixels: [-1, ...pixels.slice(1)] }],
    ["a fractional pixel", { ...artwork, pixels: [1.5, ...pixels.slice(1)] }],
    ["a pixel written as text", { ...artwork, pixels: ["1", ...pixels.slice(1)] }],
    ["pixels that are no list", { ...artwork, pixels: "0".repeat(marquelleCells) }],
    ["a palette of one colour", { ...artwork, palette: ["#000000"] }],
    ["a palette of 17 colours", { ...artwork, palette: [...palette, "#000000"] }],
    ["a colour without #", { ...artwork, palette: ["000000", "#ffffff"] }],
    ["a three-digit colour", { ...artwork, palette: ["#000", "#ffffff"] }],
    ["a colour that is no hex", { ...artwork, palette: ["#gggggg", "#ffffff"] }],
    ["a hex object without a text", { ...artwork, palette: [{ hex: 0 }, "#ffffff"] }],
    ["no palette", { id: badge, pixels }],
  ])("refuses %s", (_, record) => {
    expect(validateMarquelle(record, badge)).toBeNull();
  });
});

describe("fetchMarquelle", () => {
  it("asks the badge by its encoded id, without credentials, and validates it", async () => {
    const requests = stubCore(() => ok({ marquelle: artwork }));
    await expect(fetchMarquelle(badge)).resolves.toEqual(artwork);
    expect(requests[0]?.path).toBe(`/v1/marquelle/${badge}`);
    expect(requests[0]?.init).toMatchObject({
      method: "GET",
      cache: "no-store",
      credentials: "omit",
    });
    expect(requests[0]?.init.headers).toBeUndefined();
  });

  it.each(["badge-7", "../../v1/me/devices", ""])("asks nothing for the id %j", async (id) => {
    const requests = stubCore(() => ok({ marquelle: artwork }));
    await expect(fetchMarquelle(id)).resolves.toBeNull();
    expect(requests).toHaveLength(0);
  });

  it("gives none for a badge the service does not know", async () => {
    stubCore(() => answer(404));
    await expect(fetchMarquelle(badge)).resolves.toBeNull();
  });

  it.each([
    [answer(500), "Marquelle request failed with HTTP 500.", 500],
    [answer(401), "Marquelle request failed with HTTP 401.", 401],
    [answer(200, "<html>"), "Marquelle response did not contain a valid marquelle.", 502],
    [
      answer(200, { success: false, data: { marquelle: artwork } }),
      "Marquelle response did not contain a valid marquelle.",
      502,
    ],
    [
      answer(200, { success: true, marquelle: artwork }),
      "Marquelle response did not contain a valid marquelle.",
      502,
    ],
    [
      ok({ marquelle: { ...artwork, id: "1f8fad5b-d9cb-469f-a165-70867728950e" } }),
      "Marquelle response did not contain a valid marquelle.",
      502,
    ],
  ])("fails with the answer's message (%#)", async (response, message, status) => {
    stubCore(() => response);
    const failure = fetchMarquelle(badge);
    await expect(failure).rejects.toBeInstanceOf(TormvaleApiError);
    await expect(failure).rejects.toMatchObject({ message, status });
  });
});

describe("the badge cache", () => {
  beforeEach(() => localStorage.clear());

  it("gives the artwork back for its own badge only", () => {
    writeMarquelleCache(artwork);
    expect(JSON.parse(localStorage.getItem(storageKeys.marquelleCache) ?? "null")).toEqual(artwork);
    expect(readMarquelleCache(badge.toUpperCase())).toEqual(artwork);
    expect(readMarquelleCache("1f8fad5b-d9cb-469f-a165-70867728950e")).toBeNull();
  });

  it.each([["not json"], ['{"id":"x"}'], ["null"]])("ignores the stored text %j", (text) => {
    localStorage.setItem(storageKeys.marquelleCache, text);
    expect(readMarquelleCache(badge)).toBeNull();
  });

  it("is removed by clearing", () => {
    writeMarquelleCache(artwork);
    clearMarquelleCache();
    expect(readMarquelleCache(badge)).toBeNull();
  });
});
