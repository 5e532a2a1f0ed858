// The records of badge recognition: the catalogue, the worker's messages and
// the vision controller's reports.

/** A badge of the catalogue as the controller validated it. */
export interface CatalogItem {
  /** Lower-case UUID. */
  id: string;
  /** 64 lower-case hexadecimal digits. */
  version: string;
  /** 4,096 palette indices, row by row, top row first. */
  pixels: Uint8Array;
  /** 2 to 16 colours "#RRGGBB". */
  palette: string[];
}

export interface MarquelleCatalog {
  /** 64 lower-case hexadecimal digits. */
  revision: string;
  items: CatalogItem[];
}

/** The best template for a patch: its score and its lead over the runner-up. */
export interface Match {
  id: string;
  version: string;
  score: number;
  margin: number;
}

export interface Point {
  x: number;
  y: number;
}

/** Four corners: top-left first, then clockwise on screen. */
export type Quad = [Point, Point, Point, Point];

/** The frame fields that every answer and observation carries. */
export interface FrameMeta {
  streamEpoch: string;
  frameId: number;
  mediaTimeMs: number;
  capturedAt: number;
  frameWidth: number;
  frameHeight: number;
}

/** A frame as the page sends it, with its pixels. */
export interface FrameRecord extends FrameMeta {
  sampleWidth: number;
  sampleHeight: number;
  rgba: ArrayBuffer;
}

/** A badge found in a frame. */
export interface Observation {
  /** Fractions 0 to 1 of the frame, in corner order. */
  corners: Quad;
  marquelleId: string;
  artworkVersion: string;
  matchScore: number;
  streamEpoch: string;
  frameId: number;
  mediaTimeMs: number;
  capturedAt: number;
  frameWidth: number;
  frameHeight: number;
  trackId: number;
}

/** A badge that detection reported, before tracking. */
export interface DetectedMatch {
  corners: Quad;
  marquelleId: string;
  artworkVersion: string;
  matchScore: number;
}

export type FrameMode = "identify" | "track";

export type PageMessage =
  | { kind: "reset" }
  | { kind: "catalog"; catalog: MarquelleCatalog }
  | { kind: "frame"; mode: FrameMode; frame: FrameRecord };

export interface ResultMessage {
  kind: "result";
  mode: FrameMode;
  frame: FrameMeta;
  catalogRevision: string;
  observations: Observation[];
  processingMs: number;
  candidates: number;
  matchesFound: number;
  wasmBytes: number;
}

export type WorkerMessage =
  { kind: "ready"; catalogRevision: string } | ResultMessage | { kind: "error"; message: string };

/** The one text the worker answers any failure with. */
export const unavailableMessage = "Marquelle recognition is unavailable.";

export type VisionStatus =
  | "idle"
  | "loading"
  | "searching"
  | "tracking"
  | "lost"
  | "not-found"
  | "no-frame"
  | "unavailable"
  | "paused";

export interface VisionState {
  status: VisionStatus;
  /** The worker's answer while tracking, otherwise null. */
  result: ResultMessage | null;
  /** The catalogue items that the result's observations name, in catalogue order. */
  references: CatalogItem[];
}

export interface VisionController {
  identify(): void;
  clear(): void;
  stop(): void;
}
