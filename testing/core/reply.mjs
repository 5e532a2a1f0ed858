// Answers in the core web service's envelope: `{ success: true, data }` for a
// result and `{ success: false, error }` for a refusal. Route handlers return
// these records; the server writes them.

/** A successful answer carrying `data`. */
export function ok(data, status = 200) {
  return { status, body: { success: true, data } };
}

/** A refusal with an HTTP status and a message. */
export function fail(status, error) {
  return { status, body: { success: false, error } };
}
