import { useEffect, useState } from "react";
import { soundService } from "../foundation/sound";
import type { LinkRef, LinkSocket } from "../link";
import {
  ControlMedia,
  initialMediaView,
  type ControlMediaView,
  type LivePublisherHandle,
  type LivePublisherInputs,
  type MediaPlatform,
  type MediaSettings,
} from "../media";

export interface ScreenMediaHook {
  /** Stable for the screen's life; handed to the robot link. */
  media: ControlMedia;
  view: ControlMediaView;
}

/** How often the frame rate is counted and a stale stream rate looked at. */
const rateTickMs = 1_000;

/**
 * The control screen's media for one robot. The robot link creates and
 * disposes the session on each of its sockets and hands it the JPEG frames;
 * this hook keeps what the screen shows of it.
 */
export function useScreenMedia(
  robotId: string,
  settings: MediaSettings,
  initiallyPaused: boolean,
  socketRef: LinkRef<LinkSocket | null>,
  pushLog: (message: string) => void,
  platform?: MediaPlatform,
  createLivePublisher?: (inputs: LivePublisherInputs) => LivePublisherHandle,
): ScreenMediaHook {
  const [view, setView] = useState<ControlMediaView>(() => initialMediaView(robotId, settings));
  const [media] = useState(
    () =>
      new ControlMedia({
        robotId,
        settings,
        initiallyPaused,
        socketRef,
        pushLog,
        onChange: setView,
        playClick: () => soundService.playClick(),
        platform,
        createLivePublisher,
      }),
  );
  useEffect(() => {
    const timer = setInterval(media.tick, rateTickMs);
    return () => clearInterval(timer);
  }, [media]);
  return { media, view };
}
