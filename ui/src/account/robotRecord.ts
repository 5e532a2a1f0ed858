// Roster rows of the core web service turned into the page's robot records.
// The service has answered under several names for the same field over its
// versions, so each field is read from a list of alias keys; a row that names
// no robot or no way for the account to reach it is dropped.

import { cutText, reportOverLimit } from "../foundation/intakeLimits";
import { parseEntityImage } from "./entityImage";
import { asObject, firstFlag, firstText, ownField } from "./fields";
import type { AccessBasis, RobotAvailability, RobotRecord } from "./types";

const idKeys = ["tessirod_id", "tessirodId", "id", "asset_id", "assetId"];
const nameKeys = ["name", "display_name", "displayName", "designation"];
const unitClassKeys = ["unit_class", "unitClass", "class", "model", "type"];
const accessDetailKeys = ["access_detail", "accessDetail"];
const expiresAtKeys = [
  "expires_at",
  "expiresAt",
  "access_expires_at",
  "accessExpiresAt",
  "rental_expires_at",
  "rentalExpiresAt",
];
const onlineFlagKeys = ["online", "is_online", "isOnline", "connected"];
const availabilityKeys = [
  "availability",
  "operational_status",
  "operationalStatus",
  "connection_status",
  "connectionStatus",
  "status",
  "state",
];

/**
 * Longest robot id kept: ids name storage keys and service addresses, and
 * the service's ids are short codes; a row with a longer one is dropped.
 */
export const maxRobotIdLength = 128;

/**
 * Longest name or unit class shown, and longest access detail: room for any
 * real designation on the robot cards and the selector, while a row whose
 * texts run to megabytes is never upper-cased and laid out whole.
 */
export const maxRobotNameLength = 64;
export const maxAccessDetailLength = 96;

/** The ways an account reaches a robot, strongest first. */
export const accessBases: readonly AccessBasis[] = ["operator", "registrar", "renter"];

const defaultAccessDetail: Record<AccessBasis, string> = {
  operator: "CITY OPERATOR VERIFIED",
  registrar: "DEVICE REGISTRAR VERIFIED",
  renter: "LEASE SLOT",
};

// Tested in this order, so that "inactive" is not read as "active", nor
// "unavailable" as "available", nor "disconnected" as "connected".
const availabilityWords: readonly [RobotAvailability, readonly string[]][] = [
  ["maintenance", ["maintenance", "service", "repair", "diagnostic"]],
  ["offline", ["offline", "inactive", "disconnected", "disabled", "unavailable"]],
  ["online", ["online", "active", "operational", "ready", "connected", "available"]],
];

/** Whether a roster row's robot is online, offline or in maintenance. */
export function robotAvailability(row: unknown): RobotAvailability {
  const object = asObject(row);
  if (object === null) return "offline";

  const status = asObject(ownField(object, "status"));
  if (status !== null) {
    const connection = firstText(status, "connectionStatus");
    if (connection === "online" || connection === "offline") return connection;
  }

  const flag = firstFlag(object, ...onlineFlagKeys);
  if (flag !== undefined) return flag ? "online" : "offline";

  const text = firstText(object, ...availabilityKeys)?.toLowerCase();
  if (text === undefined) return "offline";
  for (const [availability, words] of availabilityWords) {
    if (words.some((word) => text.includes(word))) return availability;
  }
  return "offline";
}

/** The strongest of the account's roles that the list holds, or undefined. */
export function strongestRole(roles: unknown): AccessBasis | undefined {
  if (!Array.isArray(roles)) return undefined;
  return accessBases.find((basis) => roles.includes(basis));
}

function accessBasisOf(row: Record<string, unknown>): AccessBasis | undefined {
  const fromRoles = strongestRole(ownField(row, "roles"));
  if (fromRoles !== undefined) return fromRoles;
  const named = ownField(row, "accessBasis");
  return accessBases.find((basis) => basis === named);
}

/**
 * The robot record of one roster row, or null when the row names no robot
 * or no access basis. An invalid picture throws "Invalid entity image.": a
 * row with a picture from outside the image store is not to be trusted.
 */
export function parseRobotRecord(row: unknown): RobotRecord | null {
  const object = asObject(row);
  if (object === null) return null;
  const id = firstText(object, ...idKeys);
  if (id === undefined) return null;
  if (id.length > maxRobotIdLength) {
    reportOverLimit("roster robot id", `${maxRobotIdLength} characters`);
    return null;
  }
  const accessBasis = accessBasisOf(object);
  if (accessBasis === undefined) return null;

  const record: RobotRecord = {
    id,
    name: cutText(
      firstText(object, ...nameKeys) ?? id,
      maxRobotNameLength,
      "robot name",
    ).toUpperCase(),
    unitClass: cutText(
      firstText(object, ...unitClassKeys) ?? "FIELD TESSIROD",
      maxRobotNameLength,
      "robot unit class",
    ).toUpperCase(),
    availability: robotAvailability(object),
    accessBasis,
    accessDetail: cutText(
      firstText(object, ...accessDetailKeys) ?? defaultAccessDetail[accessBasis],
      maxAccessDetailLength,
      "robot access detail",
    ).toUpperCase(),
    // A missing picture is no picture.
    image: parseEntityImage(ownField(object, "image") ?? null),
  };
  const expiresAt = firstText(object, ...expiresAtKeys);
  if (expiresAt !== undefined) record.expiresAt = expiresAt;
  const accessStartsAt = firstText(object, "accessStartsAt");
  if (accessStartsAt !== undefined) record.accessStartsAt = accessStartsAt;
  const leaseId = firstText(object, "leaseId");
  if (leaseId !== undefined) record.leaseId = leaseId;
  return record;
}

/**
 * The rows of a roster answer: a bare list, or the list under `devices`,
 * `assets` or `tessirods` of the answer or of its `data`; null when there is
 * none.
 */
export function rosterRows(answer: unknown): unknown[] | null {
  if (Array.isArray(answer)) return answer as unknown[];
  const object = asObject(answer);
  if (object === null) return null;
  for (const holder of [object, asObject(ownField(object, "data"))]) {
    if (holder === null) continue;
    for (const key of ["devices", "assets", "tessirods"]) {
      const rows = ownField(holder, key);
      if (Array.isArray(rows)) return rows as unknown[];
    }
  }
  return null;
}
