/**
 * DOM ids for rows named by remote ids. A device or menu item id is any text
 * a device chose; it is encoded so that the DOM id holds only letters,
 * digits and "_" after the prefix, and two different remote ids never give
 * the same DOM id (every other character becomes "_", its code in hex and
 * "_"). A remote id repeated in one list gets "--2", "--3" and so on: no
 * encoding holds a "-", so the ids of one list stay unique.
 */
export function rowDomIds(prefix: string, ids: readonly string[]): string[] {
  const counts = new Map<string, number>();
  return ids.map((id) => {
    const encoded = id.replace(/[^A-Za-z0-9]/g, (c) => `_${c.charCodeAt(0).toString(16)}_`);
    const count = (counts.get(id) ?? 0) + 1;
    counts.set(id, count);
    return count === 1 ? `${prefix}${encoded}` : `${prefix}${encoded}--${count}`;
  });
}
