const secondMs = 1000;
const daySeconds = 86_400;

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/**
 * The time left until a slot starts, as "hh:mm:ss", with whole days in front
 * ("01D 02:03:04") once it is a day or more. Past times read 00:00:00, and so
 * does a time that is no finite number (an unreadable start instant), which
 * must never reach the operator as "NaN".
 */
export function formatCountdown(milliseconds: number): string {
  const total = Number.isFinite(milliseconds)
    ? Math.max(0, Math.floor(milliseconds / secondMs))
    : 0;
  const days = Math.floor(total / daySeconds);
  const rest = total % daySeconds;
  const clock = [Math.floor(rest / 3600), Math.floor(rest / 60) % 60, rest % 60]
    .map(twoDigits)
    .join(":");
  return days > 0 ? `${twoDigits(days)}D ${clock}` : clock;
}
