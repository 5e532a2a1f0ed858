import { useEffect, useState } from "react";
import type { MediaPlatform } from "../media";
import { P4ScreenMedia, initialMediaView, type ScreenMediaView } from "./screenMedia";

export interface ScreenMediaHook {
  /** Stable for the screen's life; handed to the robot link. */
  media: P4ScreenMedia;
  view: ScreenMediaView;
}

/** How often a stream rate the robot stopped reporting is looked at. */
const streamRateCheckMs = 1_000;

/**
 * The control screen's media for one robot. The robot link creates and
 * disposes the session on each of its sockets; this hook keeps what the
 * screen shows of it.
 */
export function useScreenMedia(
  robotId: string,
  initiallyPaused: boolean,
  platform?: MediaPlatform,
): ScreenMediaHook {
  const [view, setView] = useState<ScreenMediaView>(initialMediaView);
  const [media] = useState(
    () =>
      new P4ScreenMedia({
        robotId,
        initiallyPaused,
        onChange: setView,
        platform,
      }),
  );
  useEffect(() => {
    const timer = setInterval(media.expireStreamRate, streamRateCheckMs);
    return () => clearInterval(timer);
  }, [media]);
  return { media, view };
}
