import { formatTormvaleClock } from "./tormvaleTime";
import type { TormvaleClockText } from "./types";
import { useServerNow } from "./useServerNow";

/** The server's current time as a maker-time clock face, ticking each second. */
export function useTormvaleClockNow(): TormvaleClockText {
  return formatTormvaleClock(useServerNow(true));
}
