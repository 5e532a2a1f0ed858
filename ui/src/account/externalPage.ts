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
 * shell's URL opener, or outside the shell in a new browsing context. The
 * shell's web view refuses every new browsing context, so there a failed
 * opener is reported (a console warning and false) instead of falling back
 * to a window that never opens. Only http and https addresses are opened:
 * another scheme handed to the desktop could start a program or open a
 * local file, and in the web view it could run script with the page's rights.
 * Resolves to whether the address was handed on.
 */
export async function openExternalPage(address: string): Promise<boolean> {
  if (!isWebAddress(address)) {
    console.warn("Refused to open an address that is not a web page.", address);
    return false;
  }
  if (inShell()) {
    try {
      await invoke("plugin:shell|open", { path: address });
      return true;
    } catch (error) {
      console.warn("Unable to open the system browser through the shell.", error);
      return false;
    }
  }
  window.open(address, "_blank", "noopener,noreferrer");
  return true;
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
