import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { appendEventLog, eventLogEntry, eventLogLine, lastEventLogEntry } from "./eventLog";
import { useEventLog } from "./useEventLog";

describe("event log entries", () => {
  it.each([
    ["maker midnight", Date.UTC(2026, 0, 1, 17), "00:00:00"],
    ["the second before", Date.UTC(2026, 0, 1, 16, 59, 59, 999), "23:59:59"],
    ["UTC midnight", Date.UTC(2026, 0, 1), "07:00:00"],
  ])("are stamped in maker time at %s", (_name, ms, time) => {
    expect(eventLogEntry(ms, "LINK UP")).toEqual({ time, message: "LINK UP" });
  });

  it("keep the newest 24, oldest first", () => {
    let entries = appendEventLog([], { time: "00:00:00", message: "1" });
    for (let n = 2; n <= 25; n += 1) {
      entries = appendEventLog(entries, { time: "00:00:00", message: String(n) });
    }
    expect(entries.map((e) => e.message)).toEqual(
      Array.from({ length: 24 }, (_, i) => String(i + 2)),
    );
    expect(lastEventLogEntry(entries).message).toBe("25");
  });

  it("read as one bracketed line", () => {
    expect(eventLogLine({ time: "12:34:56", message: "QUORVANE SETUP // LOADED" })).toBe(
      "[12:34:56] QUORVANE SETUP // LOADED",
    );
  });
});

describe("useEventLog", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("starts with the ready line", () => {
    const { result } = renderHook(() => useEventLog());
    expect(result.current.entries).toEqual([]);
    expect(result.current.lastEntry).toEqual({
      time: "--:--:--",
      message: "SYSTEM READY // AWAITING LINK",
    });
    expect(result.current.lastLog).toBe("[--:--:--] SYSTEM READY // AWAITING LINK");
  });

  it("stamps each line with the computer's clock in maker time and keeps 24", () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 0, 1, 16, 59, 36) });
    const { result } = renderHook(() => useEventLog());
    const { pushLog } = result.current;
    for (let n = 1; n <= 25; n += 1) {
      act(() => pushLog(`LINE ${n}`));
      vi.advanceTimersByTime(1_000);
    }
    expect(result.current.entries).toHaveLength(24);
    expect(result.current.entries[0]).toEqual({ time: "23:59:37", message: "LINE 2" });
    expect(result.current.lastEntry).toEqual({ time: "00:00:00", message: "LINE 25" });
    expect(result.current.lastLog).toBe("[00:00:00] LINE 25");
    // Writers keep the function in their effects, so it must not change.
    expect(result.current.pushLog).toBe(pushLog);
  });

  it("keeps every line written within one update", () => {
    const { result } = renderHook(() => useEventLog());
    act(() => {
      result.current.pushLog("A");
      result.current.pushLog("B");
    });
    expect(result.current.entries.map((e) => e.message)).toEqual(["A", "B"]);
  });

  it("starts empty again for each mount", () => {
    const first = renderHook(() => useEventLog());
    act(() => first.result.current.pushLog("OLD ROBOT"));
    first.unmount();
    const second = renderHook(() => useEventLog());
    expect(second.result.current.entries).toEqual([]);
  });
});
