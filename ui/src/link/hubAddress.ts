/** The outcome of checking the typed hub address. */
export type HubAddress = { ok: true; url: string } | { ok: false; message: string };

// The same rule as the shell's HTTP allowlist: plain http and ws only on the
// loopback interface, by name and by address (IPv4 and IPv6; the parser
// writes every spelling of the IPv6 loopback address as "[::1]").
const loopbackHosts: ReadonlySet<string> = new Set(["localhost", "127.0.0.1", "[::1]"]);
const secureProtocols: ReadonlySet<string> = new Set(["https:", "wss:"]);
const plainProtocols: ReadonlySet<string> = new Set(["http:", "ws:"]);

export const invalidHubAddress = "invalid hub address";
export const insecureHubAddress = "hub address must use https or wss";

/**
 * Whether the session token may be sent to `hubUrl`, and the address to
 * connect to. The token is the operator's whole session, so it goes only
 * over an encrypted transport, or to this computer itself; a plain address
 * elsewhere would hand it to anyone on the path. The address is rebuilt from
 * the parsed parts, so the Socket.IO client, which parses addresses its own
 * way, sees the same host that was checked. Never throws.
 */
export function checkHubAddress(hubUrl: string): HubAddress {
  let url: URL;
  try {
    url = new URL(hubUrl);
  } catch {
    return { ok: false, message: invalidHubAddress };
  }
  // User info in an address is the classic way to make one host look like another.
  if (url.username !== "" || url.password !== "" || url.hostname === "") {
    return { ok: false, message: invalidHubAddress };
  }
  const secure = secureProtocols.has(url.protocol);
  const loopback = plainProtocols.has(url.protocol) && loopbackHosts.has(url.hostname);
  if (!secure && !loopback) return { ok: false, message: insecureHubAddress };
  return { ok: true, url: `${url.protocol}//${url.host}${url.pathname}${url.search}` };
}
