// The workshop service's control-setup endpoint. Every answer, including a
// refused or failed request, becomes a result record with a text to show:
// the control screen must keep running whatever the service does.

import { apiFetch } from "../foundation/apiFetch";
import { bodyLimits, readBoundedJson } from "../foundation/boundedBody";
import { authHeaders } from "../foundation/authHeaders";
import { deployment } from "../foundation/deployment";
import {
  normalizeControlSetup,
  normalizeSetupProfiles,
  serializeControlSetup,
} from "./controlSetup";
import type {
  ControlSetup,
  FetchSetupResult,
  SetupFailure,
  SetupFailureReason,
  StoreSetupResult,
} from "./types";

/** The text of each failure when the service gives none. */
export const SetupErrorTexts: Readonly<Record<SetupFailure["reason"], string>> = {
  unauthorized: "Your session has expired. Sign in again.",
  forbidden: "Only the Tessirod operator or its active renter can open this setup.",
  "not-found": "Ostrand has no Control Quorvane setup service for this Tessirod.",
  rejected: "Ostrand rejected this setup.",
  unavailable: "Ostrand is unavailable. Try again.",
};

/** The text of a save whose success answer held no readable setup. */
export const unreadableSetupText = "Ostrand returned an unreadable setup.";

/** Longest service message shown. */
const maxMessageLength = 160;

/** The address of a robot's control setup on the workshop service. */
export function controlSetupUrl(robotId: string): string {
  return `${deployment.workshop}/api/device/${encodeURIComponent(robotId)}/control-quorvane`;
}

type JsonObject = Record<string, unknown>;

function asObject(value: unknown): JsonObject | null {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as JsonObject)
    : null;
}

function own(object: JsonObject | null, key: string): unknown {
  return object !== null && Object.hasOwn(object, key) ? object[key] : undefined;
}

/**
 * The answer's JSON object; null for a body that is missing, unreadable, not
 * JSON, no object or past the control setup's size limit.
 */
async function readBody(response: Response): Promise<JsonObject | null> {
  try {
    return asObject(
      await readBoundedJson(response, bodyLimits.controlSetup, "control setup answer"),
    );
  } catch {
    return null;
  }
}

/** The failure of an answer that is no success; a save's 409 is told apart by the caller. */
function failureReason(response: Response): SetupFailure["reason"] {
  if (response.ok) return "unavailable";
  switch (response.status) {
    case 401:
      return "unauthorized";
    case 403:
      return "forbidden";
    case 404:
      return "not-found";
    case 400:
    case 413:
      return "rejected";
    default:
      return "unavailable";
  }
}

/** The service's own message when it gave a usable one, else the reason's text. */
function messageFor(body: JsonObject | null, reason: SetupFailureReason): string {
  const message = own(asObject(own(body, "error")), "message");
  if (typeof message === "string") {
    const text = message.trim().slice(0, maxMessageLength);
    if (text !== "") return text;
  }
  return SetupErrorTexts[reason === "conflict" ? "rejected" : reason];
}

function failure(reason: SetupFailure["reason"], message: string): SetupFailure {
  return { ok: false, reason, message };
}

const noAnswer = (): SetupFailure => failure("unavailable", SetupErrorTexts.unavailable);

function headers(token: string, withBody: boolean): Headers {
  const base: Record<string, string> = { Accept: "application/json" };
  if (withBody) base["Content-Type"] = "application/json";
  return authHeaders(token, base);
}

/**
 * What the service holds for the robot. The signal cancels the request; a
 * cancelled request reads as unavailable, and the caller, which knows it
 * cancelled, drops it.
 */
export async function fetchControlSetup(
  robotId: string,
  token: string,
  signal?: AbortSignal,
): Promise<FetchSetupResult> {
  let response: Response;
  try {
    response = await apiFetch(controlSetupUrl(robotId), {
      method: "GET",
      headers: headers(token, false),
      cache: "no-store",
      credentials: "omit",
      signal,
    });
  } catch {
    return noAnswer();
  }
  const body = await readBody(response);
  if (!response.ok || own(body, "success") !== true) {
    const reason = failureReason(response);
    return failure(reason, messageFor(body, reason));
  }
  const boardPreset = own(body, "board_preset");
  return {
    ok: true,
    setup: normalizeControlSetup(own(body, "control_quorvane")),
    canEdit: own(body, "can_edit") === true,
    boardPreset: typeof boardPreset === "string" && boardPreset !== "" ? boardPreset : null,
    profiles: normalizeSetupProfiles(own(body, "profiles")),
  };
}

/**
 * Saves the setup over revision `baseRevision`. It takes no abort signal on
 * purpose: once sent, the save may be stored, and its answer must be read so
 * that the page learns the revision it now stands on.
 */
export async function storeControlSetup(
  robotId: string,
  token: string,
  baseRevision: number,
  setup: ControlSetup,
): Promise<StoreSetupResult> {
  let response: Response;
  try {
    response = await apiFetch(controlSetupUrl(robotId), {
      method: "PUT",
      headers: headers(token, true),
      body: JSON.stringify({ base_revision: baseRevision, config: serializeControlSetup(setup) }),
      cache: "no-store",
      credentials: "omit",
    });
  } catch {
    return noAnswer();
  }
  const body = await readBody(response);
  if (!response.ok || own(body, "success") !== true) {
    if (response.status === 409) {
      return {
        ok: false,
        reason: "conflict",
        message: messageFor(body, "conflict"),
        latest: normalizeControlSetup(own(body, "control_quorvane")),
      };
    }
    const reason = failureReason(response);
    return failure(reason, messageFor(body, reason));
  }
  const stored = normalizeControlSetup(own(body, "control_quorvane"));
  if (stored === null) return failure("unavailable", unreadableSetupText);
  return { ok: true, setup: stored };
}
