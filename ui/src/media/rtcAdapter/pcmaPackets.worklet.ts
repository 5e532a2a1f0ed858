// The audio worklet that cuts the outgoing audio into PCMA packets: mono,
// resampled to 8 kHz, 160 samples (20 ms) a packet, posted to the page in
// order. It runs on the engine's audio thread, so a packet is never lost to
// a page that is busy for a moment: the page finds the packets queued when
// it comes back. Runs in the worklet's own scope, not the page's.

declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: typeof AudioWorkletProcessor): void;

// Kept in step with the page's packet size in audioSource.ts.
const PCMA_RATE = 8000;
const PACKET_SAMPLES = 160;
// What the engine hands a processor at a time when nothing is connected.
const QUANTUM = 128;

class PcmaPackets extends AudioWorkletProcessor {
  private readonly step = sampleRate / PCMA_RATE;
  private position = 0;
  private packet = new Float32Array(PACKET_SAMPLES);
  private filled = 0;

  process(inputs: Float32Array[][]): boolean {
    // Without input (nothing plays into the graph) the robot still hears
    // silence, at the same pace.
    const data = inputs[0]?.[0];
    const length = data?.length ?? QUANTUM;
    for (; this.position < length; this.position += this.step) {
      this.packet[this.filled] = data?.[Math.floor(this.position)] ?? 0;
      this.filled += 1;
      if (this.filled === PACKET_SAMPLES) {
        const full = this.packet;
        this.port.postMessage(full, [full.buffer]);
        this.packet = new Float32Array(PACKET_SAMPLES);
        this.filled = 0;
      }
    }
    this.position -= length;
    return true;
  }
}

registerProcessor("quorvane-pcma-packets", PcmaPackets);
