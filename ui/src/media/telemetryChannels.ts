/** The robot's channel of motor current readings. */
export const currentChannelLabel = "current_a";

/** The page's own channel; it carries nothing but gives the offer its data section. */
export const pageChannelLabel = "telemetry";

/** A reading not followed by another within this time is stale. */
export const currentSilenceMs = 500;

/**
 * A 4-byte binary message as a little-endian single-precision number; null
 * for any other message (text, another size, a blob).
 */
export function readFloat32Le(data: unknown): number | null {
  let view: DataView;
  if (data instanceof ArrayBuffer) view = new DataView(data);
  else if (ArrayBuffer.isView(data))
    view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  else return null;
  if (view.byteLength !== 4) return null;
  return view.getFloat32(0, true);
}

// Readings are only useful fresh, so the robot's channel must be unordered
// and never retransmit; a channel that would queue stale values is refused.
function isCurrentChannel(channel: RTCDataChannel): boolean {
  return channel.label === currentChannelLabel && !channel.ordered && channel.maxRetransmits === 0;
}

/**
 * Opens the page's data channel on `pc` and accepts the robot's `current_a`
 * channel. `deliver` gets every finite reading, and null when the readings
 * stop for 500 ms or the channel closes. Returns the function that stops it
 * all: later channels are refused, the timer is cancelled and both channels
 * are closed.
 */
export function openTelemetryChannels(
  pc: RTCPeerConnection,
  deliver: (value: number | null) => void,
): () => void {
  let stopped = false;
  let accepted: RTCDataChannel | null = null;
  let silence: ReturnType<typeof setTimeout> | null = null;
  const own = pc.createDataChannel(pageChannelLabel, { ordered: false, maxRetransmits: 0 });

  const cancelSilence = () => {
    if (silence !== null) clearTimeout(silence);
    silence = null;
  };

  pc.ondatachannel = (event) => {
    const channel = event.channel;
    if (stopped) {
      channel.close();
      return;
    }
    if (!isCurrentChannel(channel)) return;
    const previous = accepted;
    accepted = channel;
    previous?.close();
    channel.binaryType = "arraybuffer";
    channel.onmessage = (message: MessageEvent) => {
      if (stopped || accepted !== channel) return;
      const value = readFloat32Le(message.data);
      if (value === null || !Number.isFinite(value)) return;
      cancelSilence();
      deliver(value);
      silence = setTimeout(() => {
        silence = null;
        deliver(null);
      }, currentSilenceMs);
    };
    channel.onclose = () => {
      if (stopped || accepted !== channel) return;
      accepted = null;
      cancelSilence();
      deliver(null);
    };
  };

  return () => {
    if (stopped) return;
    stopped = true;
    cancelSilence();
    accepted?.close();
    accepted = null;
    own.close();
  };
}
