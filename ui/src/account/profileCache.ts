// The operator's profile, kept between runs so that the name and badge show
// at once on the next start, before the profile request answers. The record
// is bound to the account; the email is never kept.

import { removeStored, writeStoredJson } from "../foundation/storage";
import { storageKeys } from "../foundation/storageKeys";
import { readMigratedRecord } from "../foundation/storageMigration";
import { boundCacheRecord } from "./accountCacheBinding";
import { ownField } from "./fields";
import { parseOperatorProfile } from "./profile";
import { tokenSubject } from "./tokenClaims";
import type { OperatorProfile } from "./types";

function cacheRecord(profile: OperatorProfile) {
  const kept: Pick<OperatorProfile, "supertokens_id" | "name" | "activeMarquelleId"> = {
    supertokens_id: profile.supertokens_id,
    name: profile.name,
  };
  if (Object.hasOwn(profile, "activeMarquelleId")) {
    kept.activeMarquelleId = profile.activeMarquelleId;
  }
  return { supertokens_id: profile.supertokens_id, cachedAt: Date.now(), profile: kept };
}

/** Stores the profile for the token's account; a profile of another account is not stored. */
export function writeProfileCache(profile: OperatorProfile, token: string | null): void {
  const subject = tokenSubject(token);
  if (subject === null || profile.supertokens_id !== subject) return;
  removeStored("local", storageKeys.profileCacheV2);
  writeStoredJson("local", storageKeys.profileCache, cacheRecord(profile));
}

/**
 * The cached profile of the token's account, or null. The older key is
 * read at most once: it is removed at every read, and a record found there
 * is rewritten under the current key.
 */
export function readProfileCache(token: string | null): OperatorProfile | null {
  const subject = tokenSubject(token);
  const parse = (value: unknown): OperatorProfile | null => {
    const record = boundCacheRecord(value, subject);
    return record === null || subject === null
      ? null
      : parseOperatorProfile(ownField(record, "profile"), subject);
  };
  const profile = readMigratedRecord({
    area: "local",
    key: storageKeys.profileCache,
    olderKey: storageKeys.profileCacheV2,
    parse,
    convertOlder: parse,
    encode: cacheRecord,
  });
  if (profile !== null) writeProfileCache(profile, token);
  return profile;
}

/** Forgets the cached profile under both keys. */
export function clearProfileCache(): void {
  removeStored("local", storageKeys.profileCache);
  removeStored("local", storageKeys.profileCacheV2);
}
