import { cutText } from "./intakeLimits";
import { formatTormvaleClock } from "./tormvaleTime";
import type { EventLogEntry } from "./types";

/** The log keeps only the newest lines; the control screen shows the last one. */
export const eventLogCapacity = 24;

/** What the log shows before anything has been written. */
export const emptyLogEntry: EventLogEntry = Object.freeze({
  time: "--:--:--",
  message: "SYSTEM READY // AWAITING LINK",
});

/**
 * Longest message an entry keeps. Lines carry texts of the hub and the
 * services (a status, a refusal's reason, a connection error), which their
 * writers already cut to 160 characters; this bound is the last guard, so a
 * line that some writer left unbounded is never laid out at its full length.
 */
export const eventLogMessageLength = 240;

/** An entry stamped with the instant `ms` in maker time, its message cut to the bound. */
export function eventLogEntry(ms: number, message: string): EventLogEntry {
  const { hours, minutes, seconds } = formatTormvaleClock(ms);
  return {
    time: `${hours}:${minutes}:${seconds}`,
    message: cutText(message, eventLogMessageLength, "event-log line"),
  };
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
