// Session tokens shaped as the sign-in service issues them: three
// base64url parts, of which the page reads only the middle one.

/** base64url of the text's UTF-8 bytes; padded with "=" only when asked. */
export function base64url(text: string, pad = false): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  const encoded = btoa(binary).replace(/\+/g, "-").replace(/\//g, "_");
  return pad ? encoded : encoded.replace(/=+$/, "");
}

/** A token whose payload is the given JSON text, taken as it is. */
export function tokenWithPayloadText(payload: string, pad = false): string {
  return `${base64url('{"alg":"RS256","typ":"JWT"}')}.${base64url(payload, pad)}.c2lnbmF0dXJl`;
}

/** A token whose payload is the value written as JSON. */
export function makeToken(payload: unknown): string {
  return tokenWithPayloadText(JSON.stringify(payload));
}

/** An attempt state of the right shape, different for each seed. */
export function stateOf(seed: number): string {
  return seed.toString(16).padStart(2, "0").repeat(32);
}

/** The callback address the sign-in service opens at the end of a sign-in. */
export function callbackUrl(token: string, state?: string): string {
  const url = new URL("tormvale-wendrell://auth");
  url.searchParams.set("token", token);
  if (state !== undefined) url.searchParams.set("state", state);
  return url.href;
}
