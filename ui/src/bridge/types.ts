/** What the page asks the shell to do: one command with its named arguments. */
export interface InvokeRequest {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

/** The shell's single answer to one request, matched to it by id. */
export type InvokeReply =
  { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

/** A notification the shell pushes to the page without being asked. */
export interface ShellEvent {
  event: string;
  payload: unknown;
}

/**
 * One unit of media a native peer connection received, as bytes: a whole
 * H.264 access unit (byte-stream form) or a packet of A-law audio.
 */
export interface ShellMedia {
  pc: number;
  transceiver: number;
  type: "video" | "audio";
  /** Video only: a key frame, and its presentation time in microseconds. */
  key: boolean;
  timestamp: number;
  data: Uint8Array;
}

export type Unlisten = () => void;
