import { useEffect, useState } from "react";
import { audioInputs } from "./microphones";
import type { AudioInputDevice, MediaDeviceLister } from "./types";

/** The platform's media-device listing, or null where the page has none. */
export function platformMediaDevices(): MediaDeviceLister | null {
  if (typeof navigator === "undefined") return null;
  const media = navigator.mediaDevices as MediaDevices | undefined;
  return media !== undefined && typeof media.enumerateDevices === "function" ? media : null;
}

/**
 * The computer's audio input devices: listed once when the component mounts
 * and again whenever the platform reports a change of devices. A listing that
 * fails (refused, or no such service) leaves the list empty. The list stops
 * following the platform when the component goes away.
 */
export function useAudioInputs(
  lister: MediaDeviceLister | null = platformMediaDevices(),
): readonly AudioInputDevice[] {
  const [devices, setDevices] = useState<readonly AudioInputDevice[]>([]);

  useEffect(() => {
    if (lister === null) return undefined;
    let active = true;
    let latest = 0;
    const refresh = () => {
      // Listings may settle out of order when devices change quickly; only
      // the most recent one describes the devices as they are now.
      const request = ++latest;
      const settle = (next: readonly AudioInputDevice[]) => {
        if (active && request === latest) setDevices(next);
      };
      // Started inside a promise so that a listing that throws at once
      // fails the same way as one that rejects.
      Promise.resolve()
        .then(() => lister.enumerateDevices())
        .then(
          (listed) => settle(audioInputs(listed)),
          () => settle([]),
        );
    };
    refresh();
    lister.addEventListener?.("devicechange", refresh);
    return () => {
      active = false;
      lister.removeEventListener?.("devicechange", refresh);
    };
  }, [lister]);

  return devices;
}
