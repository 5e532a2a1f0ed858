import { inShell, invoke } from "../bridge";
import type { AuthDiagnosticEvent } from "./types";

/**
 * Sends one sign-in diagnostic event to the shell's log, without waiting.
 * Only the event name and an HTTP status ever go out: never a token, a
 * state or an address. Diagnostics are best effort, so every failure is
 * ignored, and outside the shell nothing is sent.
 */
export function recordAuthDiagnostic(event: AuthDiagnosticEvent, status?: number): void {
  if (!inShell()) return;
  const sent =
    status !== undefined && Number.isInteger(status) && status >= 100 && status <= 599
      ? status
      : null;
  invoke("record_auth_diagnostic", { event, status: sent }).catch(() => undefined);
}
