import { bodyLimits } from "../foundation/boundedBody";
import { TormvaleApiError } from "../foundation/apiError";
import { apiFetch, coreApiBase } from "../foundation/apiFetch";
import { authHeaders } from "../foundation/authHeaders";
import { asObject, hasField, isUuid, ownField, readJsonBody, type JsonObject } from "./fields";
import { tokenSubject } from "./tokenClaims";
import type { OperatorProfile } from "./types";

function trimmedOrNull(text: string | null): string | null {
  const trimmed = text?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}

/** The email value and whether any key held one: R's, else U's when R's is missing or null. */
function emailOf(outer: JsonObject, user: JsonObject): { found: boolean; value: unknown } {
  const own = ownField(outer, "email");
  if (own !== undefined && own !== null) return { found: true, value: own };
  if (user !== outer && hasField(user, "email")) return { found: true, value: user.email };
  return { found: hasField(outer, "email"), value: own ?? null };
}

/**
 * The operator's profile from a profile answer (or a cached profile), bound
 * to `subject`: the account is always the one whose token fetched it, never
 * whatever the answer names. Null when the answer has no usable profile.
 */
export function parseOperatorProfile(answer: unknown, subject: string): OperatorProfile | null {
  const object = asObject(answer);
  if (object === null) return null;
  const outer = asObject(ownField(object, "data")) ?? object;
  // An account that has not finished onboarding carries its user one level down.
  const user =
    ownField(outer, "needsOnboarding") === true ? asObject(ownField(outer, "user")) : outer;
  if (user === null) return null;

  if (!hasField(user, "name")) return null;
  const name = user.name;
  if (name !== null && typeof name !== "string") return null;

  const email = emailOf(outer, user);
  if (email.value !== null && typeof email.value !== "string") return null;

  const profile: OperatorProfile = { supertokens_id: subject, name: trimmedOrNull(name) };
  if (email.found) profile.email = trimmedOrNull(email.value);

  const badgeKey = hasField(user, "activeMarquelleId")
    ? "activeMarquelleId"
    : hasField(user, "active_marquelle_id")
      ? "active_marquelle_id"
      : null;
  if (badgeKey !== null) {
    const badge = user[badgeKey];
    profile.activeMarquelleId = isUuid(badge) ? badge.toLowerCase() : null;
  }
  return profile;
}

/**
 * Loads the signed-in operator's profile. A refused token (401, 403) throws
 * the session error that ends the session; any other refusal or a malformed
 * answer throws an error that leaves it running.
 */
export async function fetchProfile(token: string, signal?: AbortSignal): Promise<OperatorProfile> {
  const response = await apiFetch(`${coreApiBase}/v1/auth/profile`, {
    method: "GET",
    headers: authHeaders(token),
    cache: "no-store",
    credentials: "omit",
    signal,
  });
  if (response.status === 401 || response.status === 403) {
    throw new TormvaleApiError("Tormvale session is no longer authorised.", response.status);
  }
  if (!response.ok) {
    throw new TormvaleApiError(
      `Profile request failed with HTTP ${response.status}.`,
      response.status,
    );
  }
  const answer = await readJsonBody(response, bodyLimits.profile, "profile answer");
  const envelope = asObject(answer);
  const subject = tokenSubject(token);
  const profile =
    envelope !== null && ownField(envelope, "success") === true && subject !== null
      ? parseOperatorProfile(envelope, subject)
      : null;
  if (profile === null) {
    throw new TormvaleApiError("Profile response did not contain a valid profile.", 502);
  }
  return profile;
}
