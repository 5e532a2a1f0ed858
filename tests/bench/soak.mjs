// A long run of the robot's control screen in the real program window with
// the program pinned to two cores, as on a small machine: the robot's video
// and telemetry run for the whole time while the stand-in hub renews the
// grant every two seconds. Prints figures, not verdicts:
//
// - each lease renewal's read delay: from the hub's own issue time to the
//   moment the page's thread took it up (the hub runs on this machine's
//   clock, so this bounds the delay after its arrival from above), and,
//   where the page's own hub worker holds the socket, from the moment that
//   worker stamped its arrival (the same stamp the lease gate counts a grant
//   from);
// - grants lost: the reasons the page gave the robot when its video closed on
//   a loss of permission, the hub link's reconnections, and how often the
//   control panel locked;
// - video rebuilds: each new video track after the first, and the time from
//   the element holding it to its first picture; a track that went without a
//   picture counts as a rebuild that showed none;
// - the page's own video warnings, the load average and the pinned cores'
//   busy share.
//
//   node tests/bench/soak.mjs [minutes] [--cpus 0,1]
//
// The page is watched from outside its code: where the window's shell holds
// the hub's socket, a capturing listener on the document sees each of its
// events just before the page's own listener, in the same task; where a
// worker of the page holds it, a wrapper round the engine's Worker class adds
// a listener to that worker (listeners run in the order they were added).
// A timer in the page watches the video element and the control panel.
// Nothing the program does is changed.
//
// The stand-ins run on the local profile's ports, outside the pinned cores;
// as root the script re-runs itself in a network namespace of its own.

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startServices } from "../../testing/services.mjs";
import { unlocked, videoShown } from "../e2e/lib/reconnect.mjs";
import { openControlFromMenu, signInByStorage } from "../e2e/lib/signedIn.mjs";
import { repoRoot } from "../e2e/lib/paths.mjs";
import { startDesktop } from "../e2e/lib/window.mjs";
import { percentile } from "./lib/figures.mjs";
import { pinnedProgram, runBench } from "./lib/robotVideo.mjs";

const self = fileURLToPath(import.meta.url);
const args = process.argv.slice(2);
const minutes = Number(args.find((a) => /^\d+(\.\d+)?$/.test(a)) ?? 10);
const cpusAt = args.indexOf("--cpus");
const cpus = cpusAt < 0 ? "0,1" : args[cpusAt + 1];
if (!(minutes > 0)) throw new Error("the run's minutes must be above zero");
if (!/^\d+(,\d+)*$/.test(cpus ?? "")) throw new Error("--cpus needs a list such as 0,1");
const deployment = JSON.parse(readFileSync(path.join(repoRoot, "deploy", "local.json"), "utf8"));

// The figures the goal names: a renewal read within a second of its
// arrival, a rebuilt video's first picture within two.
const READ_WITHIN_MS = 1000;
const PICTURE_WITHIN_MS = 2000;
// How often the page's figures are collected. Each collection empties the
// page's lists, so a page that is loaded again loses at most this much.
const COLLECT_EVERY_MS = 5000;
// How often the page's watcher looks at the video element and the panel.
const WATCH_EVERY_MS = 50;

// Installed in the page before the control screen opens, so that the hub's
// socket is seen from its first message. Answers "fresh" when it
// installed the watcher, "kept" when the page already had it.
const WATCH = `
  if (window.__soak) return "kept";
  const soak = (window.__soak = {
    workers: 0, shellMessages: 0, renewals: [], messages: [], rebuilds: [], locks: [], warnings: {},
  });
  const renewal = /^42(?:\\/[^,]*,)?\\d*\\["lease_state",\\{[^]*?"serverTime":"([^"]+)"/;
  // A renewal the page reads at \`read\` (its clock): the delay after the
  // arrival its worker stamped (null where the shell holds the socket), and
  // after the hub issued it.
  const renewalRead = (data, read, delay) => {
    const m = typeof data === "string" ? renewal.exec(data) : null;
    if (m === null) return;
    const wall = performance.timeOrigin + read;
    soak.renewals.push([delay, wall - Date.parse(m[1]), wall]);
  };
  document.addEventListener("quorvane:event", (event) => {
    const read = performance.now();
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (message?.event !== "hub-socket://event" || message.payload?.type !== "message") return;
    soak.shellMessages += 1;
    renewalRead(message.payload.data, read, null);
  }, true);
  const Engine = window.Worker;
  window.Worker = class extends Engine {
    constructor(url, options) {
      super(url, options);
      if (options?.name !== "robot-hub-socket") return;
      soak.workers += 1;
      this.addEventListener("message", (event) => {
        const read = performance.now();
        const d = event.data;
        if (d?.kind !== "message" || typeof d.at !== "number") return;
        const delay = read - (d.at - performance.timeOrigin);
        soak.messages.push(delay);
        renewalRead(d.data, read, delay);
      });
    }
  };
  for (const level of ["warn", "error"]) {
    const write = console[level].bind(console);
    console[level] = (...parts) => {
      const text = String(parts[0] ?? "");
      if (/^\\[(video|P4 AV)\\]/.test(text)) {
        const key = text.replace(/\\d+(\\.\\d+)?/g, "#").slice(0, 160);
        soak.warnings[key] = (soak.warnings[key] ?? 0) + 1;
      }
      write(...parts);
    };
  }
  let track = null;
  let waiting = null;
  let tracks = 0;
  let lockedAt = null;
  setInterval(() => {
    const now = performance.now();
    const wall = performance.timeOrigin + now;
    const locked = document.querySelector(".rc-control-quorvane.is-locked") !== null;
    if (locked && lockedAt === null) lockedAt = now;
    if (!locked && lockedAt !== null) {
      soak.locks.push([now - lockedAt, wall]);
      lockedAt = null;
    }
    const v = document.querySelector("video.rc-video-p4");
    const live = v?.srcObject?.getVideoTracks?.().find((t) => t.readyState === "live") ?? null;
    if (live !== track) {
      if (waiting !== null) soak.rebuilds.push([null, wall, waiting.first]);
      track = live;
      waiting = null;
      if (live !== null) {
        tracks += 1;
        waiting = { since: now, first: tracks === 1 };
      }
    }
    if (waiting !== null && v.videoWidth > 0) {
      soak.rebuilds.push([now - waiting.since, wall, waiting.first]);
      waiting = null;
    }
    soak.waiting = waiting === null ? null : now - waiting.since;
    soak.lockedFor = lockedAt === null ? null : now - lockedAt;
  }, ${WATCH_EVERY_MS});
  return "fresh";`;

// Hands over what the page gathered since the last call and empties it.
const TAKE = `
  const soak = window.__soak;
  if (!soak) return JSON.stringify(null);
  const taken = JSON.stringify(soak);
  soak.renewals = []; soak.messages = []; soak.rebuilds = []; soak.locks = []; soak.warnings = {};
  return taken;`;

// The video element as the run left it.
const VIDEO_STATE = `
  const v = document.querySelector("video.rc-video-p4");
  if (v === null) return "no video element";
  const tracks = v.srcObject?.getVideoTracks?.() ?? [];
  return \`ready state \${v.readyState}, \${v.videoWidth}×\${v.videoHeight}, \` +
    \`tracks \${tracks.map((t) => t.readyState).join(" ") || "none"}, \` +
    \`status \${[...document.querySelectorAll("body *")].find((e) => e.children.length === 0 && /^(VIDEO|MEDIA) \\/\\//.test(e.textContent))?.textContent ?? "none shown"}\`;`;

const ms = (d) => `${Math.round(d)} ms`;
const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return "none";
  return `p50 ${ms(percentile(sorted, 50))}, p95 ${ms(percentile(sorted, 95))}, max ${ms(sorted.at(-1))}`;
};

/** Idle and total jiffies of each listed core, from /proc/stat. */
function coreTimes(list) {
  const lines = readFileSync("/proc/stat", "utf8").split("\n");
  return list.map((cpu) => {
    const fields = lines
      .find((l) => l.startsWith(`cpu${cpu} `))
      .trim()
      .split(/\s+/)
      .slice(1)
      .map(Number);
    return { idle: fields[3] + fields[4], total: fields.reduce((a, b) => a + b, 0) };
  });
}

const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

async function main() {
  const dir = mkdtempSync(path.join(tmpdir(), "soak-"));
  const services = await startServices(deployment, { demo: true });
  const hub = services.list.find((s) => s.name === "hub").server;
  let desktop = null;
  try {
    desktop = await startDesktop({ program: pinnedProgram(dir, cpus) });
    const { probe } = desktop.app;
    await signInByStorage(probe);
    await probe.waitFor(WATCH, { timeout: 120_000 });
    await openControlFromMenu(probe);
    await probe.waitFor(unlocked, { timeout: 120_000 });
    // The run starts with the first picture, or without one after this long:
    // a video that never shows is a finding, timed like any rebuild.
    await probe.waitFor(videoShown, { timeout: 60_000 }).catch(() => undefined);

    const cpuList = cpus.split(",").map(Number);
    const coresBefore = coreTimes(cpuList);
    const fromEvent = hub.controls.received.length;
    const started = Date.now();
    const end = started + minutes * 60_000;
    const all = {
      renewals: [],
      messages: [],
      rebuilds: [],
      locks: [],
      warnings: {},
      workers: 0,
      shellMessages: 0,
      reloads: 0,
      unanswered: 0,
      answers: [],
    };
    const loads = [loadAverage()];
    let last = null;
    // What the page gathered while the screen opened stays out of the run's
    // figures, except the first video's time to its picture.
    // A page that does not answer keeps them, and they count with the run.
    const opening = await probe
      .waitFor(TAKE, { timeout: 60_000 })
      .then((text) => JSON.parse(text))
      .catch(() => undefined);
    if (opening === undefined) all.unanswered += 1;
    all.rebuilds.push(...(opening?.rebuilds ?? []).filter((r) => r[2]));
    while (Date.now() < end) {
      await new Promise((r) => setTimeout(r, Math.min(COLLECT_EVERY_MS, end - Date.now())));
      loads.push(loadAverage());
      // A page that does not answer in time is asked again next round; its
      // figures wait in the page meanwhile.
      const asked = Date.now();
      const taken = await probe
        .waitFor(TAKE, { timeout: 60_000 })
        .then((text) => JSON.parse(text))
        .catch(() => undefined);
      all.answers.push(Date.now() - asked);
      if (taken === undefined) {
        all.unanswered += 1;
        continue;
      }
      if (taken === null) {
        // The page was loaded again: watch the new one (its hub socket's
        // worker, created before, goes unwatched until the link's next one).
        all.reloads += 1;
        await probe.waitFor(WATCH, { timeout: 60_000 }).catch(() => undefined);
        continue;
      }
      all.renewals.push(...taken.renewals);
      all.messages.push(...taken.messages);
      all.rebuilds.push(...taken.rebuilds);
      all.locks.push(...taken.locks);
      for (const [k, n] of Object.entries(taken.warnings)) {
        all.warnings[k] = (all.warnings[k] ?? 0) + n;
      }
      all.workers = taken.workers;
      all.shellMessages = taken.shellMessages;
      last = taken;
    }
    const coresAfter = coreTimes(cpuList);
    const video = await probe
      .waitFor(VIDEO_STATE, { timeout: 30_000 })
      .catch(() => "the page did not answer");
    const received = hub.controls.received.slice(fromEvent);
    report({ all, last, video, loads, received, coresBefore, coresAfter, cpuList, started });
  } finally {
    await desktop?.stop();
    await services.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

function report({ all, last, video, loads, received, coresBefore, coresAfter, cpuList, started }) {
  const seconds = (Date.now() - started) / 1000;
  console.log(
    `two-core soak: ${(seconds / 60).toFixed(1)} min, program pinned to cores ${cpus}, video and telemetry running`,
  );
  const busy = cpuList.map((cpu, i) => {
    const total = coresAfter[i].total - coresBefore[i].total;
    const idle = coresAfter[i].idle - coresBefore[i].idle;
    return `cpu${cpu} ${Math.round((100 * (total - idle)) / Math.max(1, total))} %`;
  });
  const sortedLoads = [...loads].sort((a, b) => a - b);
  console.log(
    `  load average (1 min): start ${loads[0]}, median ${percentile(sortedLoads, 50)}, max ${sortedLoads.at(-1)}; pinned cores busy (all processes): ${busy.join(", ")}`,
  );

  // Where the shell holds the socket the page sees no arrival stamp: the
  // delay after the hub issued a renewal bounds it.
  const arrivalDelays = all.renewals.map((r) => r[0]).filter((d) => d !== null);
  const issueDelays = all.renewals.map((r) => r[1]);
  console.log(`lease renewals read: ${all.renewals.length}`);
  console.log(
    `  read after the hub issued it: ${spread(issueDelays)}; over 1 s: ${issueDelays.filter((d) => d > READ_WITHIN_MS).length}`,
  );
  if (arrivalDelays.length > 0) {
    console.log(
      `  read after arrival: ${spread(arrivalDelays)}; over 1 s: ${arrivalDelays.filter((d) => d > READ_WITHIN_MS).length}`,
    );
    console.log(
      `  every hub message (${all.messages.length}) read after arrival: ${spread(all.messages)}; over 1 s: ${all.messages.filter((d) => d > READ_WITHIN_MS).length}`,
    );
  }
  // The longest gap between two renewals read tells how long the gate went
  // without one; the hub sends one every two seconds.
  const walls = all.renewals.map((r) => r[2]).sort((a, b) => a - b);
  const gaps = walls.slice(1).map((w, i) => w - walls[i]);
  if (gaps.length > 0) console.log(`  gap between renewals read: ${spread(gaps)}`);

  const notices = received.filter(
    (e) => e.event === "video:close" && e.payload?.reason === "permission_lost",
  );
  const reasons = {};
  for (const n of notices) {
    const why = n.payload.permission_reason ?? "(none given)";
    reasons[why] = (reasons[why] ?? 0) + 1;
  }
  const closes = {};
  for (const e of received.filter((x) => x.event === "video:close")) {
    closes[e.payload?.reason] = (closes[e.payload?.reason] ?? 0) + 1;
  }
  const relinks = received.filter((e) => e.event === "auth_wendrell").length;
  const lockTimes = all.locks.map((l) => l[0]);
  console.log(`grants lost (the page's notices to the robot): ${notices.length}`);
  for (const [why, n] of Object.entries(reasons)) console.log(`  ${why}: ${n}`);
  console.log(
    `  video closes by reason: ${Object.entries(closes)
      .map(([k, n]) => `${k} ${n}`)
      .join(", ")}`.replace(/: $/, ": none"),
  );
  console.log(
    `  hub link authenticated again: ${relinks}; hub socket workers seen: ${all.workers}; hub messages through the shell: ${all.shellMessages}`,
  );
  console.log(
    `  control panel locked ${all.locks.length} times (${spread(lockTimes)})${last?.lockedFor != null ? `, locked at the end for ${ms(last.lockedFor)}` : ""}`,
  );

  const first = all.rebuilds.find((r) => r[2]);
  console.log(
    `first video of the run: ${first === undefined ? "no track timed" : first[0] === null ? "its track went without a picture" : `picture after ${ms(first[0])}`}; at the end: ${video}`,
  );
  const rebuilds = all.rebuilds.filter((r) => !r[2]);
  const shown = rebuilds.filter((r) => r[0] !== null).map((r) => r[0]);
  const none = rebuilds.length - shown.length;
  const late = shown.filter((d) => d > PICTURE_WITHIN_MS).length;
  const sortedShown = [...shown].sort((a, b) => a - b);
  console.log(`video rebuilds: ${rebuilds.length}`);
  console.log(
    `  first picture: ${sortedShown.length === 0 ? "none" : `p50 ${ms(percentile(sortedShown, 50))}, max ${ms(sortedShown.at(-1))}`}; over 2 s: ${late}; none before the track went: ${none}${last?.waiting != null ? `; still waiting at the end for ${ms(last.waiting)}` : ""}`,
  );
  const warnings = Object.entries(all.warnings);
  if (warnings.length > 0) {
    console.log("the page's video warnings:");
    for (const [text, n] of warnings) console.log(`  ${n} × ${text}`);
  }
  console.log(
    `the page answered the collections every ${COLLECT_EVERY_MS / 1000} s in: ${spread(all.answers)}`,
  );
  if (all.reloads > 0 || all.unanswered > 0) {
    console.log(`page loaded again ${all.reloads} times; collections unanswered ${all.unanswered}`);
  }
}

await runBench(self, main);
