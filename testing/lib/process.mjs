// Whether a process that a stand-in started is still there.

/** True while a process with `pid` exists. */
export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}
