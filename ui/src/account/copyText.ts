/**
 * Copies a text through the page's own copy command, for when the clipboard
 * interface refuses (the web view withholds it from pages it does not count
 * as secure). The text goes into a hidden, read-only text area that exists
 * only for the copy. Returns whether the copy command succeeded.
 */
export function copyTextFallback(text: string): boolean {
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  // Fixed and transparent: the area must be selectable but never seen, nor
  // scroll the page to where it would be appended.
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  try {
    area.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

/**
 * Writes a text to the clipboard, falling back to `copyTextFallback` when the
 * clipboard interface is missing or refuses. Resolves with whether either way
 * succeeded; never rejects.
 */
export async function copyText(text: string): Promise<boolean> {
  try {
    // The interface is absent outside a secure context, whatever the types say.
    const clipboard = navigator.clipboard as Clipboard | undefined;
    if (clipboard === undefined) throw new Error("No clipboard");
    await clipboard.writeText(text);
    return true;
  } catch {
    return copyTextFallback(text);
  }
}
