import { describe, expect, it } from "vitest";
import { marquelleCells, marquelleSide } from "./marquelle";
import { marquelleCanvasSide, renderMarquelle } from "./marquelleRender";
import type { MarquelleArtwork } from "./types";

function artwork(
  pixel: (row: number, column: number) => number,
  palette: string[],
): MarquelleArtwork {
  const pixels = Array.from({ length: marquelleCells }, (_, index) =>
    pixel(Math.floor(index / marquelleSide), index % marquelleSide),
  );
  return { id: "badge", pixels, palette };
}

function pixelAt(image: ReturnType<typeof renderMarquelle>, row: number, column: number) {
  const at = (row * image.width + column) * 4;
  return Array.from(image.data.slice(at, at + 4));
}

describe("renderMarquelle", () => {
  it("draws each cell in its colour at the source size", () => {
    const badge = artwork((row, column) => (row + column) % 2, ["#00ff88", "#0a0f0e"]);
    const image = renderMarquelle(badge, 64);
    expect(image.width).toBe(64);
    expect(image.data).toHaveLength(64 * 64 * 4);
    expect(pixelAt(image, 0, 0)).toEqual([0x00, 0xff, 0x88, 255]);
    expect(pixelAt(image, 0, 1)).toEqual([0x0a, 0x0f, 0x0e, 255]);
  });

  it("averages in linear light: black and white cells make a light grey, not 128", () => {
    const badge = artwork((row, column) => (row + column) % 2, ["#000000", "#ffffff"]);
    const image = renderMarquelle(badge, 32);
    // Half the light of white is sRGB 188 (0.5 linear), where naive averaging gives 128.
    expect(pixelAt(image, 5, 7)).toEqual([188, 188, 188, 255]);
  });

  it("weights each cell by the area it covers", () => {
    // Three output pixels over 64 cells: the middle one covers 21.33 cells, of
    // which the left 10.67 are white and the right ones black.
    const badge = artwork((_, column) => (column < 32 ? 1 : 0), ["#000000", "#ffffff"]);
    const image = renderMarquelle(badge, 3);
    expect(pixelAt(image, 0, 0)).toEqual([255, 255, 255, 255]);
    expect(pixelAt(image, 1, 1)).toEqual([188, 188, 188, 255]);
    expect(pixelAt(image, 2, 2)).toEqual([0, 0, 0, 255]);
  });

  it("repeats cells when drawn larger than the source", () => {
    const badge = artwork((row) => (row === 0 ? 1 : 0), ["#000000", "#ff0000"]);
    const image = renderMarquelle(badge, 128);
    expect(pixelAt(image, 0, 0)).toEqual([255, 0, 0, 255]);
    expect(pixelAt(image, 1, 100)).toEqual([255, 0, 0, 255]);
    expect(pixelAt(image, 2, 0)).toEqual([0, 0, 0, 255]);
  });

  it("draws indices beyond a two-colour palette as #0F0F0F", () => {
    const badge = artwork((_, column) => column % 16, ["#ff0000", "#00ff00"]);
    const image = renderMarquelle(badge, 64);
    expect(pixelAt(image, 3, 0)).toEqual([255, 0, 0, 255]);
    expect(pixelAt(image, 3, 1)).toEqual([0, 255, 0, 255]);
    for (const column of [2, 9, 15]) {
      expect(pixelAt(image, 3, column)).toEqual([0x0f, 0x0f, 0x0f, 255]);
    }
  });

  it.each([["ff0000"], ["#FF0000"]])("reads the colour text %j with or without #", (colour) => {
    const image = renderMarquelle(
      artwork(() => 0, [colour, colour]),
      8,
    );
    expect(pixelAt(image, 0, 0)).toEqual([255, 0, 0, 255]);
  });

  it.each([["#f00"], ["red"], [""]])("draws the unreadable colour text %j as #0F0F0F", (colour) => {
    const image = renderMarquelle(
      artwork(() => 0, [colour, "#ffffff"]),
      8,
    );
    expect(pixelAt(image, 4, 4)).toEqual([0x0f, 0x0f, 0x0f, 255]);
  });

  it.each([0, -1, 2.5, Number.NaN])("refuses the size %d", (size) => {
    expect(() =>
      renderMarquelle(
        artwork(() => 0, ["#000000", "#ffffff"]),
        size,
      ),
    ).toThrow(RangeError);
  });
});

describe("marquelleCanvasSide", () => {
  it.each([
    [19.2, 1, 19],
    [19.2, 2, 38],
    [19.2, undefined, 19],
    [19.2, 0, 19],
    [3, 1, 8],
    [1.4, 2, 8],
  ])("a canvas %d wide at ratio %s is drawn %d pixels square", (width, ratio, side) => {
    expect(marquelleCanvasSide(width, ratio)).toBe(side);
  });
});
