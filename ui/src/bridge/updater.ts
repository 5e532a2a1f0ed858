// The page side of the shell's self-updater and process plug-ins. The
// updater's failures are sentences meant for the operator (a bad signature,
// a folder the program cannot write), so they reach callers as Error objects
// whose message is the shell's text.

import { cutText, reportOverLimit } from "../foundation/intakeLimits";
import { errorText, invoke } from "./invoke";
import { listen } from "./listen";

/** The shell's description of a newer release; `rid` is the shell's handle. */
export interface UpdateOffer {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string;
  rawJson: unknown;
}

/** The verified download, kept by the shell. */
export interface DownloadedUpdate {
  rid: number;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

const PROGRESS_EVENT = "updater://download";

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(errorText(error));
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Longest release notes the panel shows, in characters. The release server's
 * notes are a few paragraphs; its manifest may be a megabyte, and notes that
 * long would be laid out in the settings screen at once. Longer notes are cut
 * with a mark.
 */
export const maxReleaseNotesLength = 16_384;

/**
 * Longest version the panel takes, in characters: a semantic version with
 * its pre-release and build parts is a few dozen. A longer one is refused
 * rather than cut, since a cut version would name another release.
 */
export const maxReleaseVersionLength = 128;

/** Longest release date taken; an RFC 3339 date and time is at most a few dozen characters. */
const maxReleaseDateLength = 64;

function readOffer(value: unknown): UpdateOffer | null {
  if (value === null || value === undefined) return null;
  if (!isRecord(value) || typeof value.rid !== "number" || typeof value.version !== "string") {
    throw new Error("The shell answered the update check with an unreadable offer.");
  }
  if (value.version.length > maxReleaseVersionLength) {
    reportOverLimit("release version", `${maxReleaseVersionLength} characters`);
    throw new Error("The release server offered a version that is too long to be one.");
  }
  return {
    rid: value.rid,
    version: value.version,
    currentVersion:
      typeof value.currentVersion === "string"
        ? cutText(value.currentVersion, maxReleaseVersionLength, "running version")
        : "",
    date:
      typeof value.date === "string"
        ? cutText(value.date, maxReleaseDateLength, "release date")
        : null,
    body:
      typeof value.body === "string"
        ? cutText(value.body, maxReleaseNotesLength, "release notes")
        : "",
    rawJson: value.rawJson,
  };
}

/** Reads one progress message; anything of another shape is dropped. */
export function readDownloadEvent(message: unknown): DownloadEvent | null {
  if (!isRecord(message)) return null;
  const data = isRecord(message.data) ? message.data : {};
  switch (message.event) {
    case "Started": {
      const length = data.contentLength;
      return typeof length === "number" && Number.isFinite(length) && length >= 0
        ? { event: "Started", data: { contentLength: length } }
        : { event: "Started", data: {} };
    }
    case "Progress": {
      const chunk = data.chunkLength;
      return typeof chunk === "number" && Number.isFinite(chunk) && chunk >= 0
        ? { event: "Progress", data: { chunkLength: chunk } }
        : null;
    }
    case "Finished":
      return { event: "Finished" };
    default:
      return null;
  }
}

/** The installed version (`plugin:app|version`). */
export function appVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** Asks the release server for a newer release; null when there is none. */
export async function checkForUpdate(timeout: number): Promise<UpdateOffer | null> {
  try {
    return readOffer(await invoke<unknown>("plugin:updater|check", { timeout }));
  } catch (error) {
    throw asError(error);
  }
}

// Each download listens on a channel of its own, so progress of an earlier
// download that is still finishing never counts towards a later one.
let nextChannel = 1;

/**
 * Downloads and verifies the offer, reporting progress in order. When
 * `signal` aborts, the shell is told to end the transfer; the download then
 * fails with the shell's text.
 */
export async function downloadUpdate(
  offer: UpdateOffer,
  onEvent: (event: DownloadEvent) => void,
  signal?: AbortSignal,
): Promise<DownloadedUpdate> {
  const channel = nextChannel++;
  const stop = listen<unknown>(PROGRESS_EVENT, (payload) => {
    if (!isRecord(payload) || payload.channel !== channel) return;
    const event = readDownloadEvent(payload.message);
    if (event !== null) onEvent(event);
  });
  const cancel = () => {
    invoke<unknown>("plugin:updater|download", { rid: offer.rid, cancel: true }).catch(
      () => undefined,
    );
  };
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    const answer = await invoke<unknown>("plugin:updater|download", { rid: offer.rid, channel });
    if (!isRecord(answer) || typeof answer.rid !== "number") {
      throw new Error("The shell answered the download with an unreadable handle.");
    }
    return { rid: answer.rid };
  } catch (error) {
    throw asError(error);
  } finally {
    signal?.removeEventListener("abort", cancel);
    stop();
  }
}

/** Installs the verified download over the running program. */
export async function installUpdate(offer: UpdateOffer, bytes: DownloadedUpdate): Promise<void> {
  try {
    await invoke<unknown>("plugin:updater|install", { rid: offer.rid, bytes: bytes.rid });
  } catch (error) {
    throw asError(error);
  }
}

/** Ends this process and starts the installed program. */
export async function restartProgram(): Promise<void> {
  try {
    await invoke<unknown>("plugin:process|restart");
  } catch (error) {
    throw asError(error);
  }
}
