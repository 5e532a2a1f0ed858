// Which media board a robot carries, remembered per robot on this computer:
// "p4" (the WebRTC session) or "s3" (JPEG frames over the link).

import { readStored, writeStored } from "../foundation/storage";
import { mediaBoardKey } from "../foundation/storageKeys";

export type MediaBoard = "p4" | "s3";

/** A board preset that names the P4 media board. */
export function isP4Board(preset: string): boolean {
  return /p4|tessirod_v05/i.test(preset);
}

/** The board a preset stands for. */
export function boardOfPreset(preset: string): MediaBoard {
  return isP4Board(preset) ? "p4" : "s3";
}

/** The stored board of `robotId`; anything but exactly "p4" or "s3" reads as none. */
export function readMediaBoard(robotId: string): MediaBoard | null {
  const value = readStored("local", mediaBoardKey(robotId));
  return value === "p4" || value === "s3" ? value : null;
}

/** Remembers the board of `robotId`; a failed write is of no consequence. */
export function writeMediaBoard(robotId: string, board: MediaBoard): void {
  writeStored("local", mediaBoardKey(robotId), board);
}
