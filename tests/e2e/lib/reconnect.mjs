// What the reconnection test and benchmark share: the window's web process
// and its resident memory, and one reconnection of the hub link driven from
// the stand-in hub.

import { readFileSync } from "node:fs";

import { until } from "../../../testing/lib/until.mjs";

export const unlocked = `return document.querySelector(".rc-control-quorvane:not(.is-locked)") !== null;`;
export const videoShown = `return document.querySelector("video.rc-video-p4")?.videoWidth > 0;`;

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
}

/** The engine's web processes that are children of the program. */
export function webProcesses(programPid) {
  return childrenOf(programPid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

/** A process's resident memory, in bytes. */
export function rss(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
}

export const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

/**
 * One reconnection: the stand-in hub drops the transport, the page's link
 * comes back and holds control again, and, with `media`, the video shows
 * again. `linkTimeoutMs` bounds the wait for the link at the hub (by default
 * the stand-ins' usual wait).
 */
export async function reconnect(probe, hub, { media = true, linkTimeoutMs } = {}) {
  const from = hub.controls.received.length;
  hub.controls.dropTransport();
  await until(
    () =>
      hub.controls.connections === 1 &&
      hub.controls.received.slice(from).some((e) => e.event === "auth_wendrell"),
    { what: "the page's link back at the hub", timeoutMs: linkTimeoutMs },
  );
  await probe.waitFor(unlocked, { timeout: 90_000 });
  if (media) await probe.waitFor(videoShown, { timeout: 90_000 });
}
