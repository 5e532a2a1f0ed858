import { useEffect, useState } from "react";
import { serverClock, type ServerClock } from "./serverClock";

/**
 * The server time in milliseconds, refreshed once a second in step with the
 * server's whole seconds, and at once whenever the clock takes a new sample.
 * While `enabled` is false the value keeps its last setting.
 */
export function useServerNow(enabled: boolean, clock: ServerClock = serverClock): number {
  const [now, setNow] = useState(clock.now);

  useEffect(() => {
    if (!enabled) return undefined;
    const update = () => setNow(clock.now());
    update();
    const unsubscribe = clock.subscribe(update);
    let repeating: ReturnType<typeof setInterval> | undefined;
    // First wait for the next whole second of server time, then tick every
    // second, so a displayed clock turns over when the server's does.
    const aligning = setTimeout(
      () => {
        update();
        repeating = setInterval(update, 1000);
      },
      1000 - (clock.now() % 1000),
    );
    return () => {
      clearTimeout(aligning);
      clearInterval(repeating);
      unsubscribe();
    };
  }, [enabled, clock]);

  return now;
}
