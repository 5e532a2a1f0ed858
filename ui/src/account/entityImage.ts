import { TormvaleApiError } from "../foundation/apiError";
import { deployment } from "../foundation/deployment";
import { parseIsoInstant } from "../foundation/isoTime";
import { asObject } from "./fields";
import type { EntityImage } from "./types";

export const invalidEntityImage = "Invalid entity image.";

function invalid(): TormvaleApiError {
  return new TormvaleApiError(invalidEntityImage, 502);
}

/**
 * True when the address is a presigned address of the maker's image store:
 * https on a host under the store's domain (the store names its buckets
 * below it; the bare domain is no bucket), on the default port, without user
 * information. The page shows these pictures without asking,
 * so an address elsewhere would let a service answer make the page fetch
 * from any host (and leak that the operator is online). The check runs on
 * the parsed address, never on the text: "https://evil.test#.store/" and
 * "https://evil.test\\.store/" pass a text prefix test but name another host.
 */
export function isImageStoreAddress(url: string, storageDomain: string): boolean {
  const domain = storageDomain.trim().toLowerCase();
  if (domain === "" || !URL.canParse(url)) return false;
  const parsed = new URL(url);
  if (parsed.protocol !== "https:") return false;
  if (parsed.username !== "" || parsed.password !== "" || parsed.port !== "") return false;
  const host = parsed.hostname;
  return host.endsWith("." + domain);
}

/**
 * A picture from a service answer. Null means there is no picture; anything
 * else must be exactly {url, expiresAt} with an address of the image store
 * and an instant, else the whole answer fails with "Invalid entity image.".
 */
export function parseEntityImage(
  value: unknown,
  storageDomain: string = deployment.imageStorage,
): EntityImage | null {
  if (value === null) return null;
  const object = asObject(value);
  if (object === null) throw invalid();
  const keys = Object.keys(object);
  if (keys.length !== 2 || !keys.includes("url") || !keys.includes("expiresAt")) throw invalid();
  const { url, expiresAt } = object;
  if (typeof url !== "string" || typeof expiresAt !== "string") throw invalid();
  if (!isImageStoreAddress(url, storageDomain) || parseIsoInstant(expiresAt) === null) {
    throw invalid();
  }
  return { url, expiresAt };
}
