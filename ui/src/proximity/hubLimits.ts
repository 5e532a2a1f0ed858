// Limits on everything the proximity network takes from the hub. The hub and
// the devices behind it are outside the program: a roster, a menu or a
// payment intent of any size may arrive, and while the page's thread is busy
// with one, lease renewals go unread and control can drop. Each check below
// runs where the data enters (the readers of menu.ts and the event handlers
// of the network), before any other work, so that nothing past a limit
// reaches the state or the terminal. Identifiers that are sent back or
// compared (device, item, request and payment ids) are refused when too
// long, since a cut id would name another thing; texts that are only shown
// are cut. Each kind of excess is logged once per connection.

/**
 * Devices kept from one roster. A scan in a crowded hall finds a few dozen
 * advertisers, rarely more than a couple of hundred; the display shows six
 * rows and the cursor moves one a key. Further entries are cut.
 */
export const maxRosterDevices = 256;
/**
 * Longest device id. A radio address is 17 characters, a UUID 36, a
 * device's own id such as "CLV-71A3" fewer; a longer entry is dropped.
 */
export const maxDeviceIdLength = 64;
/**
 * Longest device name: a Bluetooth device name holds at most 248 bytes, so
 * no radio reports more. Longer names are cut.
 */
export const maxDeviceNameLength = 248;
/**
 * Items of one menu, counted over all its levels. A device's menu holds a
 * handful of items (six at the demo gate); a vending machine listing its
 * products with their options stays in the low hundreds. A larger menu is
 * refused whole, as any menu that fails a check is, and counting stops at
 * the first item past the limit.
 */
export const maxMenuItems = 512;
/** Longest identifier in a menu or a payment intent (item ids, versions, intent ids). */
export const maxIdentifierLength = 128;
/** Longest date-time text of a payment's expiry ("2030-01-01T10:00:00.000+07:00" is 29). */
export const maxExpiryLength = 64;
/**
 * Longest label (an item's, a device name in a menu). A row shows about 30
 * characters and the head joins the labels of up to nine levels; longer
 * labels are cut.
 */
export const maxLabelLength = 128;
/** Longest details text of an information item; longer ones are cut. */
export const maxDetailsLength = 4_096;
/**
 * Lines of one feedback or prompt: the display shows about eight, so more
 * can never be read. Further lines are cut.
 */
export const maxShownLines = 64;
/** Longest line of a feedback, a prompt or a logged message; longer lines are cut. */
export const maxLineLength = 256;
/**
 * Longest QR payload kept. The code is drawn 80 pixels wide: 512 characters
 * already make a code of 57 to 145 modules a side, under 1.5 pixels a module,
 * and a larger one could not be read off the display. Payment payloads are
 * far shorter (a payment link, or a bank transfer code of at most 331
 * bytes). A longer payload is dropped before any QR work, and the terminal
 * says that the code is unavailable, as for any payload too long for a code.
 */
export const maxQrPayloadLength = 512;

/** A limit that input went past: `kind` names it, so that it is logged once. */
export interface LimitNotice {
  kind: string;
  message: string;
}

/** Receives the limits that input went past. */
export type NoteLimit = (notice: LimitNotice) => void;

export const ignoreLimits: NoteLimit = () => {};

/** `text` cut to `limit` characters; `kind` and `what` describe it when it is cut. */
export function cutText(
  text: string,
  limit: number,
  note: NoteLimit,
  kind: string,
  what: string,
): string {
  if (text.length <= limit) return text;
  note({ kind, message: `CALVORN // ${what} CUT // ${text.length} CHARACTERS, ${limit} KEPT` });
  return text.slice(0, limit);
}

/**
 * Texts as the terminal shows them: split at line breaks (a carriage return
 * before a line feed dropped), at most `maxShownLines` lines of at most
 * `maxLineLength` characters. Only as much of the texts is read as can be
 * kept.
 */
export function shownLines(texts: readonly string[], note: NoteLimit, what: string): string[] {
  const lines: string[] = [];
  let cut = false;
  for (const text of texts) {
    let at = 0;
    for (;;) {
      if (lines.length === maxShownLines) {
        cut = true;
        break;
      }
      const end = text.indexOf("\n", at);
      let line = end < 0 ? text.slice(at) : text.slice(at, end);
      if (end >= 0 && line.endsWith("\r")) line = line.slice(0, -1);
      if (line.length > maxLineLength) {
        cut = true;
        line = line.slice(0, maxLineLength);
      }
      lines.push(line);
      if (end < 0) break;
      at = end + 1;
    }
    if (lines.length === maxShownLines && cut) break;
  }
  if (cut)
    note({
      kind: `${what} lines`,
      message: `CALVORN // ${what} CUT // AT MOST ${maxShownLines} LINES OF ${maxLineLength} CHARACTERS KEPT`,
    });
  return lines;
}
