import { inShell, invoke } from "../bridge";
import { deployment } from "../foundation/deployment";
import { recordAuthDiagnostic } from "./diagnostics";
import type { SignInAttempt } from "./types";

/** Where the sign-in service sends the operator back to inside the shell. */
export const callbackAddress = "tormvale-wendrell://auth";

/**
 * The address of the sign-in page. The service returns to the redirect with
 * the token added; inside the shell that is the program's deep link, in a
 * plain browser the page's own origin.
 */
export function signInUrl(state?: SignInAttempt): string {
  const redirect = new URL(inShell() ? callbackAddress : window.location.origin);
  if (state !== undefined) redirect.searchParams.set("state", state);
  return `${deployment.signIn}?auth_redirect=${encodeURIComponent(redirect.href)}`;
}

/**
 * Opens the sign-in page in the first place that works: the shell's sign-in
 * window, then the system browser, then (outside the shell only) a new
 * browsing context of the web view. The shell's web view refuses every new
 * browsing context, so inside it a failed system browser is the end: the
 * attempt rejects rather than report a browser that never opened. Outside
 * the shell it rejects only when opening the browsing context throws.
 */
export async function openSignInPage(state: SignInAttempt): Promise<void> {
  const address = signInUrl(state);
  if (inShell()) {
    try {
      await invoke("open_auth_window", { url: address });
      recordAuthDiagnostic("window_opened");
      return;
    } catch (error) {
      recordAuthDiagnostic("window_failed");
      console.warn("Unable to open the Tormvale Auth window.", error);
    }
  }
  recordAuthDiagnostic("browser_opening");
  if (inShell()) {
    try {
      await invoke("plugin:shell|open", { path: address });
      recordAuthDiagnostic("browser_launched");
      return;
    } catch (error) {
      console.warn("Unable to open the system browser through the shell.", error);
      throw new Error("No browser could be opened for the Tormvale sign-in page.", {
        cause: error,
      });
    }
  }
  window.open(address, "_blank", "noopener,noreferrer");
  recordAuthDiagnostic("browser_launched");
}

/** Asks the shell to delete the maker's cookies, without waiting. */
export function forgetAuthWindowSession(): void {
  if (!inShell()) return;
  invoke("forget_auth_session").catch((error: unknown) => {
    console.warn("Unable to end the Tormvale Auth window session.", error);
  });
}
