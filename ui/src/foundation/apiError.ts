/** A failed call to a web service, with the status its caller chose to report. */
export class TormvaleApiError extends Error {
  override readonly name = "TormvaleApiError";

  /**
   * `status` is the HTTP status of a refusal, 502 for an answer whose payload
   * is malformed, or a code of the thrower's own for its own conditions.
   */
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

/** True when the service refused the session's token: the session must end. */
export function isSessionRejected(error: unknown): boolean {
  return error instanceof TormvaleApiError && (error.status === 401 || error.status === 403);
}

/**
 * True for the web view's own cancellation of a request. A request cancelled
 * through the shell rejects with a plain error instead, so callers test their
 * own signal's aborted state first.
 */
export function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}
