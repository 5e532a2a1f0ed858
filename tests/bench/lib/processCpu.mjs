// CPU time of a process tree, read from /proc: the benches compare what a
// page costs in Chromium and in the program's window, whose work runs in
// child processes (renderers, the web process).

import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";

const ticksPerSecond =
  Number(
    spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim(),
  ) || 100;

/**
 * ppid, command name and CPU ticks (utime + stime) of `pid` (or of a thread,
 * as "pid/task/tid"), or null once it is gone.
 */
export function readStat(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  // The command name may hold spaces and parentheses; the fields after its
  // last closing parenthesis start with the state (field 3).
  const close = text.lastIndexOf(")");
  const fields = text.slice(close + 2).split(" ");
  return {
    name: text.slice(text.indexOf("(") + 1, close),
    ppid: Number(fields[1]),
    ticks: Number(fields[11]) + Number(fields[12]),
  };
}

/**
 * Adds the CPU seconds of each live thread of `pid` to `into` by
 * "process/thread" name, the first thread as "main" (the engine's helpers
 * may share its name); a thread that has ended is in its process's total
 * only.
 */
function threadSeconds(pid, processName, into) {
  let tasks;
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return;
  }
  for (const task of tasks) {
    const stat = readStat(`${pid}/task/${task}`);
    if (!stat) continue;
    const key = `${processName}/${task === String(pid) ? "main" : stat.name}`;
    into[key] = (into[key] ?? 0) + stat.ticks / ticksPerSecond;
  }
}

/** `root` and every live process under it, each with its `readStat`. */
function processTree(root) {
  const stats = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readStat(name);
    if (stat) stats.set(Number(name), stat);
  }
  const children = new Map();
  for (const [pid, { ppid }] of stats) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const tree = [];
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    const stat = stats.get(pid);
    if (!stat) continue;
    tree.push({ pid, ...stat });
    pending.push(...(children.get(pid) ?? []));
  }
  return tree;
}

/**
 * CPU seconds used so far by `root` and every live process under it: the
 * total, how many processes that was, the seconds by command name (the web
 * engine's processes are told apart so) and by thread of each.
 */
export function treeCpuSeconds(root) {
  let ticks = 0;
  const byName = {};
  const byThread = {};
  const tree = processTree(root);
  for (const { pid, name, ticks: used } of tree) {
    ticks += used;
    byName[name] = (byName[name] ?? 0) + used / ticksPerSecond;
    threadSeconds(pid, name, byThread);
  }
  return {
    seconds: ticks / ticksPerSecond,
    processes: tree.length,
    byName,
    byThread,
  };
}

/**
 * Pins every thread of `root` and of every process under it to the cores
 * `cpus` (such as "6,7"); threads and processes they start later inherit
 * it. Returns how many processes were pinned.
 */
export function pinTree(root, cpus) {
  const tree = processTree(root);
  for (const { pid } of tree) {
    const run = spawnSync("taskset", ["-a", "-p", "-c", cpus, String(pid)], {
      encoding: "utf8",
    });
    // A process that ended meanwhile has nothing left to pin.
    if (run.status !== 0 && readStat(pid) !== null)
      throw new Error(`taskset ${cpus} ${pid}: ${run.stderr.trim()}`);
  }
  return tree.length;
}

/**
 * CPU seconds per second of wall time that the tree under `pid` uses during
 * `ms` milliseconds, in total, by command name and by thread.
 */
export async function cpuOver(pid, ms) {
  const before = treeCpuSeconds(pid);
  const start = performance.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const seconds = (performance.now() - start) / 1000;
  const after = treeCpuSeconds(pid);
  const byName = {};
  for (const [name, used] of Object.entries(after.byName)) {
    byName[name] = (used - (before.byName[name] ?? 0)) / seconds;
  }
  const byThread = {};
  for (const [name, used] of Object.entries(after.byThread)) {
    byThread[name] = (used - (before.byThread[name] ?? 0)) / seconds;
  }
  return {
    perSecond: (after.seconds - before.seconds) / seconds,
    byName,
    byThread,
    processes: after.processes,
  };
}

/**
 * The browser this process launched: Playwright's Browser does not expose
 * it, so it is the one child of this process running /usr/bin/chromium.
 */
export function browserPid() {
  const found = readdirSync("/proc").filter((name) => {
    if (!/^\d+$/.test(name) || readStat(name)?.ppid !== process.pid)
      return false;
    try {
      return readlinkSync(`/proc/${name}/exe`).includes("chromium");
    } catch {
      return false;
    }
  });
  if (found.length !== 1)
    throw new Error(
      `expected one browser under this process, found ${found.length}`,
    );
  return Number(found[0]);
}
