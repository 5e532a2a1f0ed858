import { vi } from "vitest";

/** What a fake 2D context was asked to draw. */
export interface CanvasRecord {
  canvas: HTMLCanvasElement;
  /** The filter each stroke was drawn with. */
  strokes: { path: string; filter: string; lineWidth: number; stops: [number, string][] }[];
}

/**
 * Gives every canvas a small 2D context that records its strokes (jsdom has
 * none) and `Path2D` that keeps its path text. With `filters` false the
 * context ignores its `filter` property, as an engine without canvas filters
 * does. Returns the records, one per canvas asked.
 */
export function fakeCanvas({ filters = true } = {}): CanvasRecord[] {
  const records: CanvasRecord[] = [];
  vi.stubGlobal(
    "Path2D",
    class {
      constructor(readonly text: string) {}
    },
  );
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (
    this: HTMLCanvasElement,
  ) {
    const record: CanvasRecord = { canvas: this, strokes: [] };
    records.push(record);
    let filter = "none";
    const context = {
      get filter() {
        return filter;
      },
      set filter(value: string) {
        if (filters) filter = value;
      },
      strokeStyle: null as null | { stops: [number, string][] },
      lineWidth: 1,
      setTransform: () => {},
      createLinearGradient: () => {
        const stops: [number, string][] = [];
        return {
          stops,
          addColorStop: (offset: number, color: string) => stops.push([offset, color]),
        };
      },
      stroke(path: { text: string }) {
        record.strokes.push({
          path: path.text,
          filter,
          lineWidth: this.lineWidth,
          stops: this.strokeStyle?.stops ?? [],
        });
      },
    };
    return context as unknown as CanvasRenderingContext2D;
  });
  return records;
}
