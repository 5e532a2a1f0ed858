// The video bezel keeps the picture's aspect inside the console, whatever
// the console's size.

import { useEffect, type RefObject } from "react";

/** The aspect the bezel keeps: the video's own, else the board's usual one. */
export function bezelAspect(
  videoAspect: number | null,
  p4Hardware: boolean,
  resolution: number,
): number {
  if (videoAspect !== null) return videoAspect;
  if (p4Hardware) return 16 / 9;
  return resolution === 7 ? 3 / 2 : 4 / 3;
}

/**
 * The bezel's outer size in a console of `width` x `height` when its
 * paddings and borders take `frameX` and `frameY`; null when no picture fits.
 */
export function bezelSize(
  console: { width: number; height: number },
  frame: { x: number; y: number },
  aspect: number,
): { width: number; height: number } | null {
  const innerWidth = console.width - frame.x;
  const innerHeight = console.height - frame.y;
  if (innerWidth <= 0 || innerHeight <= 0 || !(aspect > 0)) return null;
  const picture = Math.min(innerWidth, innerHeight * aspect);
  return { width: picture + frame.x, height: picture / aspect + frame.y };
}

function frameOf(element: HTMLElement): { x: number; y: number } {
  const style = getComputedStyle(element);
  const px = (value: string) => Number.parseFloat(value) || 0;
  return {
    x:
      px(style.paddingLeft) +
      px(style.paddingRight) +
      px(style.borderLeftWidth) +
      px(style.borderRightWidth),
    y:
      px(style.paddingTop) +
      px(style.paddingBottom) +
      px(style.borderTopWidth) +
      px(style.borderBottomWidth),
  };
}

/** Sizes the bezel to `aspect` on every resize of the console and whenever the aspect changes. */
export function useBezelFit(
  consoleRef: RefObject<HTMLElement | null>,
  bezelRef: RefObject<HTMLElement | null>,
  aspect: number,
): void {
  useEffect(() => {
    const consoleElement = consoleRef.current;
    const bezel = bezelRef.current;
    if (consoleElement === null || bezel === null) return;
    const fit = () => {
      const size = bezelSize(
        { width: consoleElement.clientWidth, height: consoleElement.clientHeight },
        frameOf(bezel),
        aspect,
      );
      if (size === null) return;
      bezel.style.width = `${size.width}px`;
      bezel.style.height = `${size.height}px`;
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(consoleElement);
    return () => observer.disconnect();
  }, [consoleRef, bezelRef, aspect]);
}
