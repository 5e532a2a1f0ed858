import { fromBase64, toBase64 } from "./base64";
import type { NativeRtc } from "./types";

/** What the shell reports about a data channel. */
export interface ChannelInfo {
  channel: number;
  label: string;
  ordered: boolean;
  maxRetransmits: number | null;
  readyState: RTCDataChannelState;
}

/**
 * The page's side of one native data channel, with the part of
 * `RTCDataChannel` the media code uses: label, ordering, retransmissions,
 * ready state, binary type, message/open/close handlers, send and close.
 */
export class ShellDataChannel extends EventTarget {
  binaryType: BinaryType = "arraybuffer";
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onclose: ((event: Event) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  readyState: RTCDataChannelState;
  readonly label: string;
  readonly ordered: boolean;
  readonly maxRetransmits: number | null;
  private readonly native: NativeRtc;
  private readonly pc: Promise<number>;
  private readonly id: Promise<number>;

  constructor(
    native: NativeRtc,
    pc: Promise<number>,
    info: Omit<ChannelInfo, "channel">,
    id: Promise<number>,
  ) {
    super();
    this.native = native;
    this.pc = pc;
    this.id = id;
    this.label = info.label;
    this.ordered = info.ordered;
    this.maxRetransmits = info.maxRetransmits;
    this.readyState = info.readyState;
  }

  send(data: string | ArrayBuffer | ArrayBufferView): void {
    if (this.readyState !== "open")
      throw new DOMException("The data channel is not open", "InvalidStateError");
    const binary = typeof data !== "string";
    const bytes =
      typeof data === "string"
        ? new TextEncoder().encode(data)
        : data instanceof ArrayBuffer
          ? new Uint8Array(data)
          : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    void this.call("channel_send", { data: toBase64(bytes), binary });
  }

  close(): void {
    if (this.readyState === "closed" || this.readyState === "closing") return;
    this.readyState = "closing";
    void this.call("channel_close", {});
  }

  /** Applies one native event meant for this channel. */
  receive(type: string, fields: Record<string, unknown>): void {
    if (type === "channel-open") {
      this.readyState = "open";
      this.fire(new Event("open"), this.onopen);
    } else if (type === "channel-close") {
      if (this.readyState === "closed") return;
      this.readyState = "closed";
      this.fire(new Event("close"), this.onclose);
    } else if (type === "channel-message" && typeof fields.data === "string") {
      const bytes = fromBase64(fields.data);
      const data = fields.binary === false ? new TextDecoder().decode(bytes) : bytes.buffer;
      this.fire(new MessageEvent("message", { data }), this.onmessage);
    }
  }

  private fire<E extends Event>(event: E, handler: ((event: E) => void) | null): void {
    handler?.call(this, event);
    this.dispatchEvent(event);
  }

  private async call(name: string, args: Record<string, unknown>): Promise<void> {
    try {
      await this.native.command(name, { pc: await this.pc, channel: await this.id, ...args });
    } catch {
      // A channel whose connection has gone is closed already; the close
      // event tells the page so.
    }
  }
}
