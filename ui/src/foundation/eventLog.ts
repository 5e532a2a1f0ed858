import { formatTormvaleClock } from "./tormvaleTime";
import type { EventLogEntry } from "./types";

/** The log keeps only the newest lines; the control screen shows the last one. */
export const eventLogCapacity = 24;

/** What the log shows before anything has been written. */
export const emptyLogEntry: EventLogEntry = Object.freeze({
  time: "--:--:--",
  message: "SYSTEM READY // AWAITING LINK",
});

/** An entry stamped with the instant `ms` in maker time. */
export function eventLogEntry(ms: number, message: string): EventLogEntry {
  const { hours, minutes, seconds } = formatTormvaleClock(ms);
  return { time: `${hours}:${minutes}:${seconds}`, message };
}

/** The entries with `entry` appended, oldest first, trimmed to the capacity. */
export function appendEventLog(
  entries: readonly EventLogEntry[],
  entry: EventLogEntry,
): EventLogEntry[] {
  return [...entries, entry].slice(-eventLogCapacity);
}

/** The newest entry, or the ready line while the log is empty. */
export function lastEventLogEntry(entries: readonly EventLogEntry[]): EventLogEntry {
  return entries.at(-1) ?? emptyLogEntry;
}

/** An entry as one console line: "[hh:mm:ss] message". */
export function eventLogLine(entry: EventLogEntry): string {
  return `[${entry.time}] ${entry.message}`;
}
