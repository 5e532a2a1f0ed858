// CPU time of a process tree from /proc, for the benches that compare what
// a program costs: utime + stime of a process and every live process under
// it.

import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

const ticksPerSecond =
  Number(spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim()) || 100;

/** ppid, utime and stime of `pid` from /proc, or null once it is gone. */
export function readStat(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  // The command name may hold spaces and parentheses; the fields after its
  // last closing parenthesis start with the state (field 3).
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return {
    ppid: Number(fields[1]),
    ticks: Number(fields[11]) + Number(fields[12]),
  };
}

/** CPU seconds used so far by `root` and every live process under it, and how many processes that was. */
export function treeCpuSeconds(root) {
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
  let ticks = 0;
  let processes = 0;
  const pending = [root];
  while (pending.length > 0) {
    const pid = pending.pop();
    const stat = stats.get(pid);
    if (!stat) continue;
    ticks += stat.ticks;
    processes += 1;
    pending.push(...(children.get(pid) ?? []));
  }
  return { seconds: ticks / ticksPerSecond, processes };
}
