// The account's robots, kept between runs so that the list shows at once on
// the next start. The record is bound to the account and never holds picture
// addresses: they are presigned and short-lived, so a list read from the
// cache shows no pictures until the first load.

import { removeStored, writeStoredJson } from "../foundation/storage";
import { storageKeys } from "../foundation/storageKeys";
import { readMigratedRecord } from "../foundation/storageMigration";
import { boundCacheRecord } from "./accountCacheBinding";
import { ownField } from "./fields";
import { parseRobotRecord } from "./robotRecord";
import { tokenSubject } from "./tokenClaims";
import type { RobotRecord } from "./types";

function cacheRecord(subject: string, robots: readonly RobotRecord[]) {
  return {
    supertokens_id: subject,
    cachedAt: Date.now(),
    robots: robots.map((robot) => ({ ...robot, image: null })),
  };
}

/** Stores the robots for the token's account; nothing without an account subject. */
export function writeRosterCache(robots: readonly RobotRecord[], token: string | null): void {
  const subject = tokenSubject(token);
  if (subject === null) return;
  removeStored("local", storageKeys.operatorTessirodsCacheV2);
  writeStoredJson("local", storageKeys.operatorTessirodsCache, cacheRecord(subject, robots));
}

function parseRobots(value: unknown, subject: string | null): RobotRecord[] | null {
  const record = boundCacheRecord(value, subject);
  const rows = record === null ? undefined : ownField(record, "robots");
  if (!Array.isArray(rows)) return null;
  const robots: RobotRecord[] = [];
  try {
    for (const row of rows) {
      const robot = parseRobotRecord(row);
      if (robot !== null) robots.push({ ...robot, image: null });
    }
  } catch {
    // A cached picture that fails its check spoils the record; it is ignored
    // like any other malformed record.
    return null;
  }
  return robots;
}

/**
 * The cached robots of the token's account, empty when there are none. The
 * older key is read at most once: it is removed at every read, and a record
 * found there is rewritten under the current key.
 */
export function readRosterCache(token: string | null): RobotRecord[] {
  const subject = tokenSubject(token);
  const parse = (value: unknown) => parseRobots(value, subject);
  const robots = readMigratedRecord({
    area: "local",
    key: storageKeys.operatorTessirodsCache,
    olderKey: storageKeys.operatorTessirodsCacheV2,
    parse,
    convertOlder: parse,
    encode: (list) => cacheRecord(subject ?? "", list),
  });
  if (robots === null) return [];
  writeRosterCache(robots, token);
  return robots;
}

/** Forgets the cached robots under both keys. */
export function clearRosterCache(): void {
  removeStored("local", storageKeys.operatorTessirodsCache);
  removeStored("local", storageKeys.operatorTessirodsCacheV2);
}
