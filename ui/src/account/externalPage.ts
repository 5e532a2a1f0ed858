import { inShell, invoke } from "../bridge";

/** True for an absolute http or https address. */
export function isWebAddress(address: string): boolean {
  try {
    const { protocol } = new URL(address);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

/**
 * Opens a web page outside the program: in the system browser through the
 * shell's URL opener, else (outside the shell, or when the opener fails) in
 * a new browsing context. Only http and https addresses are opened: another
 * scheme handed to the desktop could start a program or open a local file,
 * and in the web view it could run script with the page's rights.
 */
export async function openExternalPage(address: string): Promise<void> {
  if (!isWebAddress(address)) {
    console.warn("Refused to open an address that is not a web page.", address);
    return;
  }
  if (inShell()) {
    try {
      await invoke("plugin:shell|open", { path: address });
      return;
    } catch (error) {
      console.warn("Unable to open the system browser through the shell.", error);
    }
  }
  window.open(address, "_blank", "noopener,noreferrer");
}

/**
 * The origin of an address (scheme, host and port, without path), or the
 * text itself when it is no absolute address, for `openExternalPage` to refuse.
 */
export function addressOrigin(address: string): string {
  try {
    return new URL(address).origin;
  } catch {
    return address;
  }
}
