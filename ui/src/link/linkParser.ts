import { Decoder, Encoder, PacketType, protocol, type Packet } from "socket.io-parser";
import { reportOverLimit } from "../foundation/intakeLimits";
import { maxHubBinaryBytes, maxHubTextLength } from "./hubLimits";

/** The attachment count of a binary event's or acknowledgement's header text, read from its start. */
const binaryHeader = /^[56](\d{1,3})-/;

/** The standard decoder's own limit on attachments of one packet. */
const maxAttachments = 10;

type DecodedListener = (packet: Packet) => void;

function binaryLength(chunk: unknown): number | null {
  if (chunk instanceof ArrayBuffer) return chunk.byteLength;
  if (ArrayBuffer.isView(chunk)) return chunk.byteLength;
  if (typeof Blob !== "undefined" && chunk instanceof Blob) return chunk.size;
  return null;
}

/**
 * The Socket.IO decoder of the robot link: the library's own decoder behind a
 * size check on every chunk the transport hands over. A text past
 * `maxHubTextLength` is dropped unparsed (with the attachments its header
 * announces); a binary attachment past `maxHubBinaryBytes` is replaced by an
 * empty buffer so that the decoder stays in step, and the packet it completes
 * is dropped. Each kind of drop is reported once on the console. Anything the
 * standard decoder refuses it still refuses, which closes the connection as
 * it always has.
 */
export class BoundedDecoder {
  private readonly inner = new Decoder();
  private readonly listeners = new Set<DecodedListener>();
  /** Attachments still to skip of a dropped binary packet. */
  private skipping = 0;
  /** The packet being reconstructed lost an attachment and must not be delivered. */
  private dropping = false;

  constructor() {
    this.inner.on("decoded", (packet: Packet) => {
      if (this.dropping) {
        this.dropping = false;
        return;
      }
      for (const listener of this.listeners) listener(packet);
    });
  }

  on(event: "decoded", listener: DecodedListener): this {
    if (event === "decoded") this.listeners.add(listener);
    return this;
  }

  off(event: "decoded", listener: DecodedListener): this {
    if (event === "decoded") this.listeners.delete(listener);
    return this;
  }

  add(chunk: unknown): void {
    try {
      this.take(chunk);
    } catch (error) {
      // The manager closes the connection on a decoding error; a new one
      // must not inherit a half-skipped packet.
      this.skipping = 0;
      this.dropping = false;
      throw error;
    }
  }

  destroy(): void {
    this.skipping = 0;
    this.dropping = false;
    this.inner.destroy();
  }

  private take(chunk: unknown): void {
    if (typeof chunk === "string") {
      if (this.skipping > 0) throw new Error("got plaintext data when reconstructing a packet");
      if (chunk.length <= maxHubTextLength) {
        this.inner.add(chunk);
        return;
      }
      reportOverLimit("robot hub text message", `${maxHubTextLength} characters`);
      const header = binaryHeader.exec(chunk.slice(0, 8));
      if (header !== null) {
        const count = Number(header[1]);
        if (count < 1 || count > maxAttachments) throw new Error("Illegal attachments");
        this.skipping = count;
      }
      return;
    }
    if (this.skipping > 0) {
      this.skipping -= 1;
      return;
    }
    const length = binaryLength(chunk);
    if (length !== null && length > maxHubBinaryBytes) {
      reportOverLimit("robot hub binary attachment", `${maxHubBinaryBytes} bytes`);
      this.dropping = true;
      this.inner.add(new ArrayBuffer(0));
      return;
    }
    this.inner.add(chunk);
  }
}

/** The parser handed to the Socket.IO client: the standard encoder and the bounded decoder. */
export const boundedParser = { protocol, PacketType, Encoder, Decoder: BoundedDecoder };
