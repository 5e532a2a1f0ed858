/** One received video unit, as the sink takes it. */
export interface EarlyUnit {
  bytes: Uint8Array;
  key: boolean;
  timestamp: number;
}

// Video units kept for a track that has yet to be reported: from the last
// key frame on, at most this many (two seconds at 30 fps) and this many
// bytes (two seconds of a 16 Mbit/s stream, above any robot camera's rate).
// Beyond either the track is late anyway: everything kept is dropped and the
// next key frame starts again, so the sink never gets a run of units with a
// gap in it.
export const MAX_EARLY_UNITS = 60;
export const MAX_EARLY_BYTES = 4 * 1024 * 1024;

/**
 * The video units that arrived on a transceiver before its track: the shell
 * links the received stream before it reports the track, so a first key
 * frame can come first and, dropped, would leave the picture waiting for
 * the next one (which a sender may send only when asked).
 */
export class EarlyUnits {
  private units: EarlyUnit[] = [];
  private size = 0;

  /** Keeps `unit`, from the last key frame on, within the limits above. */
  keep(unit: EarlyUnit): void {
    if (unit.key) this.clear();
    else if (this.units.length === 0) return;
    if (
      this.units.length >= MAX_EARLY_UNITS ||
      this.size + unit.bytes.byteLength > MAX_EARLY_BYTES
    ) {
      this.clear();
      return;
    }
    this.units.push(unit);
    this.size += unit.bytes.byteLength;
  }

  /** Hands over what is kept, oldest first, and keeps nothing more. */
  take(): EarlyUnit[] {
    const units = this.units;
    this.units = [];
    this.size = 0;
    return units;
  }

  /** Lets go of everything kept (the session ended). */
  clear(): void {
    this.units = [];
    this.size = 0;
  }

  /** How many units and bytes are kept. */
  get held(): { units: number; bytes: number } {
    return { units: this.units.length, bytes: this.size };
  }
}
