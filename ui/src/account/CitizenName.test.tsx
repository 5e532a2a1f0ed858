import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CitizenName } from "./CitizenName";
import type { MarquelleArtwork } from "./types";

const artwork: MarquelleArtwork = {
  id: "0f8fad5b-d9cb-469f-a165-70867728950e",
  pixels: Array.from({ length: 4096 }, () => 1),
  palette: ["#000000", "#00ff88"],
};

// jsdom has no canvas: the test gives the badge a displayed width and a 2D
// context that records what is drawn.
let displayedWidth = 0;
const drawn: { side: number; firstPixel: number[] }[] = [];

beforeEach(() => {
  displayedWidth = 0;
  drawn.length = 0;
  vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockImplementation(
    () => ({ width: displayedWidth, height: displayedWidth }) as DOMRect,
  );
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (
    this: HTMLCanvasElement,
  ) {
    return {
      createImageData: (width: number, height: number) => ({
        width,
        height,
        data: new Uint8ClampedArray(width * height * 4),
      }),
      putImageData: (picture: ImageData) => {
        expect(this.width).toBe(picture.width);
        drawn.push({ side: picture.width, firstPixel: Array.from(picture.data.slice(0, 4)) });
      },
    } as unknown as CanvasRenderingContext2D;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("CitizenName", () => {
  it("shows the name alone when there is no badge", () => {
    const { container } = render(
      <CitizenName name="Ada Lindqvist" marquelle={null} className="menu-name" />,
    );
    const root = container.firstElementChild;
    expect(root?.className).toBe("citizen-name menu-name");
    expect(root?.querySelector(".citizen-name-text")?.textContent).toBe("Ada Lindqvist");
    expect(root?.querySelector("canvas")).toBeNull();
  });

  it("puts the badge beside the name, hidden from assistive technology", () => {
    const { container } = render(<CitizenName name="Ada" marquelle={artwork} />);
    const canvas = container.querySelector("canvas");
    expect(container.firstElementChild?.className).toBe("citizen-name");
    expect(canvas?.className).toBe("citizen-marquelle");
    expect(canvas?.getAttribute("aria-hidden")).toBe("true");
    expect([canvas?.width, canvas?.height]).toEqual([64, 64]);
  });

  it("draws nothing while the badge has no displayed width", () => {
    render(<CitizenName name="Ada" marquelle={artwork} />);
    expect(drawn).toEqual([]);
  });

  it("draws the badge at its displayed size in device pixels, and again only when that changes", () => {
    vi.stubGlobal("devicePixelRatio", 2);
    displayedWidth = 16.8;
    render(<CitizenName name="Ada" marquelle={artwork} />);
    expect(drawn).toEqual([{ side: 34, firstPixel: [0x00, 0xff, 0x88, 255] }]);

    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(drawn).toHaveLength(1);

    displayedWidth = 24;
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(drawn.map((d) => d.side)).toEqual([34, 48]);
  });

  it("redraws for another badge", () => {
    displayedWidth = 16;
    const { rerender } = render(<CitizenName name="Ada" marquelle={artwork} />);
    rerender(
      <CitizenName name="Ada" marquelle={{ ...artwork, palette: ["#000000", "#ff0000"] }} />,
    );
    expect(drawn.map((d) => d.firstPixel)).toEqual([
      [0x00, 0xff, 0x88, 255],
      [0xff, 0x00, 0x00, 255],
    ]);
  });
});
