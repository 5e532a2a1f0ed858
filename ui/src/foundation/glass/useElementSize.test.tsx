import { act, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeResizeObserver, fakeLayout } from "../../../test/layout";
import type { ElementSize } from "./types";
import { useElementSize } from "./useElementSize";

beforeEach(() => FakeResizeObserver.install());
afterEach(() => vi.unstubAllGlobals());

function Probe({ onSize }: { onSize: (size: ElementSize) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  onSize(useElementSize(ref));
  return <div ref={ref} className="measured" />;
}

describe("useElementSize", () => {
  it("measures before the first paint and again on every reported change", () => {
    const relayout = fakeLayout({ ".measured": { width: 80, height: 20 } });
    const sizes: ElementSize[] = [];
    render(<Probe onSize={(s) => sizes.push(s)} />);
    expect(sizes.at(-1)).toEqual({ width: 80, height: 20 });

    relayout({ ".measured": { width: 80, height: 30 } });
    act(() => FakeResizeObserver.reportAll());
    expect(sizes.at(-1)).toEqual({ width: 80, height: 30 });
  });

  it("keeps the same record when a report changes nothing", () => {
    fakeLayout({ ".measured": { width: 80, height: 20 } });
    const sizes: ElementSize[] = [];
    render(<Probe onSize={(s) => sizes.push(s)} />);
    const record = sizes.at(-1);
    const before = sizes.length;
    act(() => FakeResizeObserver.reportAll());
    // React may still call the component once before it bails out; what
    // matters is that consumers keep receiving the very same record.
    for (const size of sizes.slice(before)) expect(size).toBe(record);
  });

  it("disconnects its observer when the component goes away", () => {
    const { unmount } = render(<Probe onSize={() => {}} />);
    const [observer] = FakeResizeObserver.instances;
    expect(observer?.observed.size).toBe(1);
    unmount();
    expect(observer?.disconnected).toBe(true);
  });

  it("starts at zero where the element has no layout", () => {
    const sizes: ElementSize[] = [];
    render(<Probe onSize={(s) => sizes.push(s)} />);
    expect(sizes).toEqual(sizes.map(() => ({ width: 0, height: 0 })));
  });
});
