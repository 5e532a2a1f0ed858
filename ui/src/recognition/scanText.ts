// What the badge scan says in the event log, and which badge it holds.

import type { CatalogItem, VisionState, VisionStatus } from "./types";

/** The event-log text of each status; idle says nothing. */
export const marquelleStatusText: Readonly<Record<VisionStatus, string>> = {
  idle: "",
  loading: "MARQUELLE // SCANNING",
  searching: "MARQUELLE // SCANNING",
  tracking: "MARQUELLE // IDENTIFIED",
  lost: "MARQUELLE // OUT OF VIEW",
  "not-found": "MARQUELLE // NO MATCH // TRY A CLEARER VIEW",
  "no-frame": "MARQUELLE // NO LIVE FRAME // TRY AGAIN",
  unavailable: "MARQUELLE // SCAN UNAVAILABLE // TRY AGAIN",
  paused: "MARQUELLE // SCAN PAUSED",
};

export const scanOffText = "MARQUELLE // SCAN OFF";

export const initialVisionState: VisionState = { status: "idle", result: null, references: [] };

/** The badge a tracking report holds: the first observation's, else the first reference. */
export function pickHeldMarquelle(state: VisionState): CatalogItem | null {
  const first = state.result?.observations[0]?.marquelleId;
  return state.references.find((item) => item.id === first) ?? state.references[0] ?? null;
}

/** The held badge is in the latest tracking answer. */
export function heldInView(state: VisionState, held: CatalogItem | null): boolean {
  return (
    held !== null &&
    state.status === "tracking" &&
    (state.result?.observations.some((o) => o.marquelleId === held.id) ?? false)
  );
}
