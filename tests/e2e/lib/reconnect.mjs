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

/** The one engine web process of the program, which runs its page. */
export function webProcess(programPid) {
  const found = webProcesses(programPid);
  if (found.length !== 1) throw new Error(`not one web process: ${found.join(", ")}`);
  return found[0];
}

/** A process's resident memory, in bytes. */
export function rss(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)[1]) * 1024;
}

// How long the engine is given after a collection to hand the freed pages
// back to the system.
const SETTLE_MS = 1000;

/**
 * `pid`'s resident memory once the page's collector has just run: what a
 * reading between two collections shows moves by tens of megabytes with
 * the collector's timing.
 */
export async function settledRss(probe, pid) {
  await probe.collect();
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  return rss(pid);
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
  const handshakes = hub.controls.handshakes.length;
  const dropped = new Date().toISOString().slice(11, 23);
  hub.controls.dropTransport();
  const explained = async (wait) => {
    try {
      await wait;
    } catch (error) {
      const why = await describeReconnection(probe, hub, { from, handshakes, dropped });
      throw new Error(`${error.message}\n${why}`, { cause: error });
    }
  };
  await explained(
    until(
      () =>
        hub.controls.connections === 1 &&
        hub.controls.received.slice(from).some((e) => e.event === "auth_wendrell"),
      { what: "the page's link back at the hub", timeoutMs: linkTimeoutMs },
    ),
  );
  await explained(probe.waitFor(unlocked, { timeout: 90_000 }));
  if (media) await explained(probe.waitFor(videoShown, { timeout: 90_000 }));
}

/**
 * Keeps a record of the page where a failed reconnection's report reads it:
 * its last warnings and errors (the window does not show its console), its
 * last peer connections and decoders, and the media units the shell handed it.
 */
export function keepPageRecord(probe) {
  return probe.eval(`
    if (window.__warnings) return;
    window.__warnings = [];
    window.__peers = [];
    const Original = window.RTCPeerConnection;
    if (typeof Original === "function") {
      window.RTCPeerConnection = class extends Original {
        constructor(...args) {
          super(...args);
          this.__made = new Date().toISOString().slice(11, 23);
          window.__peers.push(this);
          if (window.__peers.length > 3) window.__peers.shift();
        }
        close() {
          this.__closed ??= new Date().toISOString().slice(11, 23) + " " + new Error().stack.split("\\n").slice(1, 7).join(" < ");
          return super.close();
        }
      };
    }
    // The pictures each decoder gave, newest decoders last.
    window.__decoders = [];
    const OriginalDecoder = window.VideoDecoder;
    if (typeof OriginalDecoder === "function") {
      window.VideoDecoder = class extends OriginalDecoder {
        constructor(init) {
          const seen = { made: new Date().toISOString().slice(11, 23), pictures: 0, last: "", errors: 0 };
          super({
            output: (frame) => { seen.pictures += 1; seen.last = new Date().toISOString().slice(11, 23); init.output(frame); },
            error: (e) => { seen.errors += 1; init.error(e); },
          });
          seen.decoder = this;
          window.__decoders.push(seen);
          if (window.__decoders.length > 4) window.__decoders.shift();
        }
      };
    }
    // The media units the shell hands the page, by peer connection and kind.
    window.__units = {};
    document.addEventListener("quorvane:media", (event) => {
      const { pc, type } = event.detail ?? {};
      const key = pc + " " + type;
      const seen = (window.__units[key] ??= { count: 0, last: "" });
      seen.count += 1;
      seen.last = new Date().toISOString().slice(11, 23);
    }, true);
    for (const level of ["warn", "error"]) {
      const original = console[level];
      console[level] = (...args) => {
        const text = args.map((a) => (a instanceof Error ? a.message : typeof a === "string" ? a : JSON.stringify(a))).join(" ");
        window.__warnings.push(new Date().toISOString().slice(11, 23) + " " + level + " " + text.slice(0, 300));
        if (window.__warnings.length > 30) window.__warnings.shift();
        original.apply(console, args);
      };
    }`);
}

/**
 * What the page shows of its robot media: its video element, decoders, peer
 * connections and last warnings (as far as `keepPageRecord` keeps them).
 */
export async function describePageMedia(probe) {
  try {
    return await probe.eval(
      `
      const open = (window.__peers ?? []).filter((pc) => pc.connectionState !== "closed").at(-1);
      let inbound = null;
      if (open) {
        try {
          const report = await Promise.race([open.getStats(), new Promise((r) => setTimeout(() => r(null), 2000))]);
          inbound = report === null ? "no answer" : [...report.values()].filter((r) => r.type === "inbound-rtp").map((r) => r.kind + ":" + r.packetsReceived);
        } catch (error) {
          inbound = String(error);
        }
      }
      const video = document.querySelector("video.rc-video-p4");
      const stream = video?.srcObject;
      const decoders = (window.__decoders ?? []).map(({ decoder, ...seen }) => ({ ...seen, state: decoder.state }));
      return JSON.stringify({
        decoders,
        status: document.querySelector(".rc-video-placeholder")?.textContent ?? null,
        header: [...document.querySelectorAll("[class*=status]")].map((e) => e.textContent).filter(Boolean).slice(0, 6),
        video: video && { readyState: video.readyState, paused: video.paused, hidden: video.hidden, error: video.error?.message ?? null,
          tracks: stream?.getTracks?.().map((t) => t.kind + ":" + t.readyState) ?? null },
        console: [...document.querySelectorAll(".rc-console-message")].slice(-8).map((e) => e.textContent),
        warnings: window.__warnings ?? null,
        units: window.__units ?? null,
        inbound,
        peers: (window.__peers ?? []).map((pc) => [pc.__made, pc.connectionState, pc.iceConnectionState, pc.signalingState, pc.__closed ?? "open"].join(" ")),
      }, null, 1);`,
      "main",
      { timeout: 15_000 },
    );
  } catch (error) {
    // A page that does not answer at all: where the program's processes,
    // the web process among them, stand.
    const where = /no answer in/.test(String(error.message)) ? probe.describeProgram() : "";
    return `(the page did not answer: ${error.message.split("\n")[0].slice(0, 200)})${where}`;
  }
}

/** The stand-in hub's robot media sessions, as a line of JSON. */
export function describeRobotMedia(hub) {
  return JSON.stringify(hub.controls.media.sessions().map(({ socket, ...session }) => session));
}

/** What the page and the hub show of a reconnection that did not come through. */
async function describeReconnection(probe, hub, { from, handshakes, dropped }) {
  const page = await describePageMedia(probe);
  const events = hub.controls.received.slice(from).map((e) => e.event);
  const robot = describeRobotMedia(hub);
  return (
    `  the hub dropped the link at ${dropped}\n  the page: ${page}` +
    `\n  the hub received since the drop: ${events.join(", ")}` +
    `\n  the hub's handshakes since: ${JSON.stringify(hub.controls.handshakes.slice(handshakes).map(({ accepted, reason }) => ({ accepted, reason })))}` +
    `\n  the hub's connections: ${hub.controls.connections}` +
    `\n  the robot's media sessions: ${robot}`
  );
}
