// The older S3 board's video: single JPEG frames that arrive over the link,
// decoded off the main thread and drawn in order. A burst never queues work:
// at most one decode runs, and of the frames that arrive meanwhile only the
// newest waits for it.

/** A frame larger than this is dropped before it is decoded. */
export const maxFrameBytes = 2 * 1024 * 1024;
/** A frame that decodes to more than this many pixels on a side is not drawn. */
export const maxFrameSide = 4096;

export const videoLogPrefix = "[QUORVANE:VIDEO]";

/** A decoded picture: what `createImageBitmap` gives. */
export interface DecodedFrame {
  readonly width: number;
  readonly height: number;
  close(): void;
}

export type FrameDecoder = (blob: Blob) => Promise<DecodedFrame>;

/** The engine's own decoder. */
export const decodeWithEngine: FrameDecoder = (blob) => createImageBitmap(blob);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

/**
 * The JPEG blob of a `quorvane:video` payload: a blob as it is, a binary
 * buffer or any view of one, an object whose `data` lists the byte values,
 * or anything else as the blob's single part. Null when the frame is larger
 * than `maxFrameBytes`.
 */
export function frameBlob(payload: unknown): Blob | null {
  if (payload instanceof Blob) return payload.size > maxFrameBytes ? null : payload;
  let part: BlobPart;
  if (payload instanceof ArrayBuffer) {
    part = payload;
  } else if (ArrayBuffer.isView(payload)) {
    part = new Uint8Array(payload.buffer as ArrayBuffer, payload.byteOffset, payload.byteLength);
  } else if (isRecord(payload) && Array.isArray(payload.data)) {
    // Checked before the copy, so an oversized list costs no second array.
    if (payload.data.length > maxFrameBytes) return null;
    part = Uint8Array.from(payload.data as unknown[], (byte) => Number(byte));
  } else {
    part = payload as BlobPart;
  }
  const blob = new Blob([part], { type: "image/jpeg" });
  return blob.size > maxFrameBytes ? null : blob;
}

interface PendingFrame {
  number: number;
  epoch: number;
  blob: Blob;
  mayDraw: () => boolean;
}

export interface JpegFramePipelineOptions {
  decode: FrameDecoder;
  /** Draws a decoded frame; the pipeline closes it afterwards. */
  draw: (frame: DecodedFrame) => void;
}

export class JpegFramePipeline {
  private nextNumber = 0;
  private drawnNumber = -1;
  private epoch = 0;
  private decoding = false;
  private waiting: PendingFrame | null = null;

  constructor(private readonly options: JpegFramePipelineOptions) {}

  /**
   * Takes a frame. `mayDraw` is asked again once it is decoded: a frame
   * whose link went away or that stand-by overtook is not drawn.
   */
  push(payload: unknown, mayDraw: () => boolean): void {
    const blob = frameBlob(payload);
    if (blob === null) {
      console.warn(`${videoLogPrefix} Frame dropped: larger than ${maxFrameBytes} bytes`);
      return;
    }
    const frame = { number: this.nextNumber++, epoch: this.epoch, blob, mayDraw };
    if (this.decoding) this.waiting = frame;
    else this.decode(frame);
  }

  /** Forgets the waiting frame; a decode that is running is not drawn. */
  clear(): void {
    this.epoch += 1;
    this.waiting = null;
  }

  /** A decode is running (for tests and benches). */
  get busy(): boolean {
    return this.decoding;
  }

  private decode(frame: PendingFrame): void {
    this.decoding = true;
    this.options
      .decode(frame.blob)
      .then(
        (bitmap) => this.decoded(frame, bitmap),
        (error: unknown) => console.warn(`${videoLogPrefix} Frame decode error:`, error),
      )
      .finally(() => {
        this.decoding = false;
        const next = this.waiting;
        this.waiting = null;
        if (next !== null) this.decode(next);
      });
  }

  private decoded(frame: PendingFrame, bitmap: DecodedFrame): void {
    try {
      if (frame.epoch !== this.epoch || frame.number <= this.drawnNumber || !frame.mayDraw())
        return;
      if (bitmap.width > maxFrameSide || bitmap.height > maxFrameSide) {
        console.warn(
          `${videoLogPrefix} Frame dropped: ${bitmap.width}x${bitmap.height} is larger than ${maxFrameSide} pixels a side`,
        );
        return;
      }
      this.drawnNumber = frame.number;
      this.options.draw(bitmap);
    } finally {
      bitmap.close();
    }
  }
}
