// The operator's actions that let the engine start audio.
const gestures = ["pointerdown", "keydown", "click"] as const;

/**
 * Keeps `context` running: resumed at once, on each of the operator's
 * presses and keys (heard on `target` before the page's own handlers), and
 * whenever it stops. The engine keeps a context made while a screen sets
 * up, not on an operator's gesture, suspended (a resume is refused) until
 * the operator acts on the page. Returns the way out; a closed context is
 * left closed.
 */
export function keepAudioRunning(context: AudioContext, target: EventTarget = window): () => void {
  const keepRunning = () => {
    if (context.state === "suspended") void context.resume().catch(() => undefined);
  };
  context.addEventListener("statechange", keepRunning);
  for (const gesture of gestures) target.addEventListener(gesture, keepRunning, true);
  keepRunning();
  return () => {
    context.removeEventListener("statechange", keepRunning);
    for (const gesture of gestures) target.removeEventListener(gesture, keepRunning, true);
  };
}
