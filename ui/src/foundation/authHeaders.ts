/**
 * The headers of an authenticated call: the base headers copied, then the
 * session token and the two headers that tell the service to read the session
 * from the header rather than from a cookie (replacing any of the same name).
 */
export function authHeaders(token: string, base?: HeadersInit): Headers {
  const headers = new Headers(base);
  headers.set("Authorization", `Bearer ${token}`);
  headers.set("rid", "session");
  headers.set("st-auth-mode", "header");
  return headers;
}
