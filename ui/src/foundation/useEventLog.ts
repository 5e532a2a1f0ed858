import { useCallback, useMemo, useState } from "react";
import { appendEventLog, eventLogEntry, eventLogLine, lastEventLogEntry } from "./eventLog";
import type { EventLogEntry } from "./types";

export interface EventLog {
  /** Oldest first, at most `eventLogCapacity` entries. */
  entries: readonly EventLogEntry[];
  /** Appends a line stamped with the computer's clock now, in maker time. Stable. */
  pushLog: (message: string) => void;
  lastEntry: EventLogEntry;
  /** `lastEntry` as "[hh:mm:ss] message". */
  lastLog: string;
}

/**
 * The console log of one control screen. It lives as long as the component
 * that holds it, so each opened robot starts with an empty log.
 */
export function useEventLog(): EventLog {
  const [entries, setEntries] = useState<readonly EventLogEntry[]>([]);
  const pushLog = useCallback((message: string) => {
    // The stamp is taken now, not when React applies the update.
    const entry = eventLogEntry(Date.now(), message);
    setEntries((current) => appendEventLog(current, entry));
  }, []);
  return useMemo(() => {
    const lastEntry = lastEventLogEntry(entries);
    return { entries, pushLog, lastEntry, lastLog: eventLogLine(lastEntry) };
  }, [entries, pushLog]);
}
