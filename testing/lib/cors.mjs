// Cross-origin rules shared by the stand-ins. The page runs at
// quorvane://localhost in the real window and at a loopback origin when a test
// serves the built page to Chromium; any other origin gets no CORS headers, so
// a browser refuses to hand it the answer, as the maker's services would.

const PAGE_ORIGIN = "quorvane://localhost";
const LOOPBACK_ORIGIN = /^http:\/\/(?:127\.0\.0\.1|localhost)(?::\d{1,5})?$/;

/** Request headers the page sends on authenticated calls and JSON bodies. */
export const ALLOWED_HEADERS = ["Authorization", "rid", "st-auth-mode", "Content-Type", "Accept"];

/** Methods the page uses against the services. */
export const ALLOWED_METHODS = ["GET", "POST", "PUT"];

/** True when the stand-ins answer cross-origin requests from `origin`. */
export function isAllowedOrigin(origin) {
  return typeof origin === "string" && (origin === PAGE_ORIGIN || LOOPBACK_ORIGIN.test(origin));
}

/**
 * Headers for an ordinary answer to a request from `origin`. `Vary` is always
 * sent because the answer differs by origin; `Date` is exposed so that page
 * code may read the server's clock from the head as well as from the body.
 */
export function corsHeaders(origin) {
  if (!isAllowedOrigin(origin)) return { Vary: "Origin" };
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Expose-Headers": "Date",
    Vary: "Origin",
  };
}

/** Headers for the answer to an OPTIONS preflight from `origin`. */
export function preflightHeaders(origin) {
  if (!isAllowedOrigin(origin)) return { Vary: "Origin" };
  return {
    "Access-Control-Allow-Origin": origin,
    "Access-Control-Allow-Methods": ALLOWED_METHODS.join(", "),
    "Access-Control-Allow-Headers": ALLOWED_HEADERS.join(", "),
    Vary: "Origin",
  };
}
