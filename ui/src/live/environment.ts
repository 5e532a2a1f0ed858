import { inShell, invoke } from "../bridge";
import type { LiveEnvironment } from "./types";

/** The page's own bridge, engine and clocks. */
export function pageEnvironment(): LiveEnvironment {
  return {
    invoke,
    inShell,
    createPeerConnection: (configuration) => new RTCPeerConnection(configuration),
    createMediaStream: (tracks) => new MediaStream(tracks),
    now: () => performance.now(),
    setInterval: (step, ms) => setInterval(step, ms),
    clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    setTimeout: (step, ms) => setTimeout(step, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}
