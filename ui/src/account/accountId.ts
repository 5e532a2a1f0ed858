/**
 * Longest account id the account card shows whole; a longer one (a 36
 * character subject) would crowd the card's one-line row.
 */
const wholeIdLength = 20;

/** How many characters of each end of a long id stay visible. */
const keptEnds = 8;

/**
 * An account id short enough for the account card: up to 20 characters as
 * it is, a longer one as its first and last 8 characters around an ellipsis.
 */
export function shortAccountId(text: string): string {
  if (text.length <= wholeIdLength) return text;
  return `${text.slice(0, keptEnds)}…${text.slice(-keptEnds)}`;
}
