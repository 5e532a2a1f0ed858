import { useLayoutEffect, useState, type RefObject } from "react";
import type { ElementSize } from "./types";

const zero: ElementSize = { width: 0, height: 0 };

/**
 * The layout size of the referenced element: measured before the first paint
 * (so an outline never flashes at the wrong size) and again whenever a resize
 * observer reports a change. The record only changes when a value does, so a
 * consumer does not redraw for observer callbacks that change nothing.
 */
export function useElementSize(ref: RefObject<HTMLElement | null>): ElementSize {
  const [size, setSize] = useState<ElementSize>(zero);

  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    const measure = () => {
      const width = element.offsetWidth;
      const height = element.offsetHeight;
      setSize((old) => (old.width === width && old.height === height ? old : { width, height }));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);

  return size;
}
