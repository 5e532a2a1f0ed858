// The one parser for instants that services send. Engines disagree on what
// Date.parse accepts: a stamp without a zone is read as local time by some and
// as UTC by others, and impossible dates such as 30 February are rolled over
// to March by some and refused by others. Deadlines and the server clock
// depend on these stamps, so they are parsed here by arithmetic alone, with a
// zone required, and every engine gets the same answer.

// Date "T" time and a zone: the internet profile of ISO 8601, with the
// seconds (and their fraction) optional as ISO 8601 allows. Only ASCII digits
// count.
const instantPattern =
  /^([0-9]{4})-([0-9]{2})-([0-9]{2})[Tt]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]+))?)?(?:([Zz])|([+-])([0-9]{2}):([0-9]{2}))$/;

const msPerMinute = 60_000;
const msPerDay = 86_400_000;

function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeapYear(year) ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

/**
 * Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
 * (month 1 to 12). Computed in 400-year eras, which repeat exactly, so years
 * before 100 are not mistaken for 19xx as Date.UTC would.
 */
function daysFromEpoch(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra =
    yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146_097 + dayOfEra - 719_468;
}

/**
 * Milliseconds since the epoch of a stamp such as "2026-01-01T00:00:00.040Z",
 * "2026-01-01T07:00:00+07:00" or "2026-01-01T07:00+07:00", or null when the value is no such text: a
 * missing zone, an impossible date or time (30 February, hour 24, second 60),
 * an offset beyond 23:59, or anything around the stamp. Digits of the fraction
 * beyond milliseconds are kept as a fraction of a millisecond.
 */
export function parseIsoInstant(value: unknown): number | null {
  if (typeof value !== "string") return null;
  const match = instantPattern.exec(value);
  if (match === null) return null;
  const [, y, mo, d, h, mi, s, fraction, zulu, sign, oh, om] = match;
  const year = Number(y);
  const month = Number(mo);
  const day = Number(d);
  const hours = Number(h);
  const minutes = Number(mi);
  const seconds = s === undefined ? 0 : Number(s);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hours > 23 || minutes > 59 || seconds > 59) return null;

  let offsetMinutes = 0;
  if (zulu === undefined) {
    const offsetHours = Number(oh);
    const offsetMins = Number(om);
    if (offsetHours > 23 || offsetMins > 59) return null;
    offsetMinutes = (sign === "-" ? -1 : 1) * (offsetHours * 60 + offsetMins);
  }

  let millis = 0;
  if (fraction !== undefined) {
    // Whole milliseconds from the first three digits and the rest as a
    // fraction of one, so ".040" is exactly 40 and not 40.00000000000001.
    millis = Number(fraction.slice(0, 3).padEnd(3, "0"));
    if (fraction.length > 3) millis += Number(`0.${fraction.slice(3)}`);
  }

  const timeOfDay = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
  return daysFromEpoch(year, month, day) * msPerDay + timeOfDay - offsetMinutes * msPerMinute;
}
