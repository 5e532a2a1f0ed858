// Stepped loops (a blinking colon, a breathing dot) moved by a timer.
//
// The engine resolves a running CSS animation at every frame, even one whose
// stepped value holds still for half a second; on a window without a GPU
// every frame it resolves costs processor time. Paused and moved on by a
// timer at each of its steps, the same animation shows the very same values
// at the very same moments, and in between nothing runs at all.

import { useEffect, type RefObject } from "react";

const reducedMotion = "(prefers-reduced-motion: reduce)";

/**
 * Pauses the running CSS animations of `element` and moves them on at
 * every `stepMs` of their own time (the length of one step of their stepped
 * timing), so each step is shown when it is due. Leaves them running when
 * the user prefers reduced motion (the stylesheet has cut them short then)
 * or when the engine cannot list them. Returns the way out, which lets them
 * run again.
 */
export function stepAnimations(element: Element, stepMs: number): () => void {
  if (typeof element.getAnimations !== "function") return () => undefined;
  if (typeof matchMedia === "function" && matchMedia(reducedMotion).matches) return () => undefined;
  const animations = element
    .getAnimations()
    .filter((animation) => animation.playState === "running");
  const first = animations[0];
  if (first === undefined) return () => undefined;
  const startedAt = animations.map((animation) => Number(animation.currentTime ?? 0));
  const base = startedAt[0] ?? 0;
  const pausedAt = performance.now();
  for (const animation of animations) animation.pause();

  // Milliseconds since the pause that the animations show.
  let shown = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    // The next step of the first animation's own time; the others share its rhythm.
    const next = (Math.floor((base + shown) / stepMs + 1e-6) + 1) * stepMs - base;
    timer = setTimeout(step, Math.max(0, next - (performance.now() - pausedAt)));
  };
  const step = () => {
    const elapsed = performance.now() - pausedAt;
    // A timer may fire a moment early: it shows the step it was armed for.
    const due = Math.round((base + elapsed) / stepMs) * stepMs - base;
    shown = Math.max(elapsed, due);
    animations.forEach((animation, index) => {
      animation.currentTime = (startedAt[index] ?? 0) + shown;
    });
    arm();
  };
  arm();
  return () => {
    clearTimeout(timer);
    for (const animation of animations) animation.play();
  };
}

/** Runs `stepAnimations` on the element behind `ref` while it is shown. */
export function useSteppedAnimations(ref: RefObject<Element | null>, stepMs: number): void {
  useEffect(() => {
    const element = ref.current;
    return element === null ? undefined : stepAnimations(element, stepMs);
  }, [ref, stepMs]);
}
