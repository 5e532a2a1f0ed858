// Every text and list the page takes from outside (the robot hub, the core
// web service, the workshop service) is bounded where it enters. The page has
// one thread: a text of megabytes laid out in the event log, or a list of
// thousands of rows rendered at once, blocks it for seconds, and while it is
// blocked the lease renewals go unread and the robot's grant lapses. These
// helpers cut or refuse such input before anything renders it, and say so once
// on the console, so that a hub or service sending too much is visible to the
// developer without flooding the console at the rate the input arrives.

/** The mark put where a text was cut, so the operator sees it is not whole. */
export const cutMark = "…";

const reported = new Set<string>();

/**
 * Says once per page life, for each kind of input, that some of it arrived
 * past its limit; later arrivals of the same kind stay silent.
 */
export function reportOverLimit(what: string, limit: string): void {
  if (reported.has(what)) return;
  reported.add(what);
  console.warn(`Input past its limit: ${what} (limit ${limit}); it was cut or refused.`);
}

/** Forgets which kinds were reported, for tests that each expect their one report. */
export function forgetLimitReports(): void {
  reported.clear();
}

/**
 * The text cut to at most `max` UTF-16 units, the last of them the cut mark;
 * a text within the limit comes back as it is. A surrogate pair is never split.
 */
export function cutText(text: string, max: number, what: string): string {
  if (text.length <= max) return text;
  reportOverLimit(what, `${max} characters`);
  let end = Math.max(0, max - cutMark.length);
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end) + cutMark;
}

/** The first `max` entries of the list; a longer list is reported once. */
export function cutList<T>(list: readonly T[], max: number, what: string): T[] {
  if (list.length <= max) return [...list];
  reportOverLimit(what, `${max} entries`);
  return list.slice(0, max);
}
