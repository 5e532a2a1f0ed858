import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { openTelemetryChannels, readFloat32Le } from "./telemetryChannels";
import { FakePeerConnection } from "./testSupport";

function float32(value: number, littleEndian = true): ArrayBuffer {
  const buffer = new ArrayBuffer(4);
  new DataView(buffer).setFloat32(0, value, littleEndian);
  return buffer;
}

describe("readFloat32Le", () => {
  it.each([
    ["a little-endian float", float32(1.5), 1.5],
    ["a typed view of 4 bytes", new Uint8Array(float32(-0.25)), -0.25],
    ["8 bytes", new ArrayBuffer(8), null],
    ["3 bytes", new ArrayBuffer(3), null],
    ["text", "1.5", null],
    ["a blob", new Blob([float32(1.5)]), null],
  ])("reads %s", (_name, data, expected) => {
    expect(readFloat32Le(data)).toBe(expected);
  });
});

describe("openTelemetryChannels", () => {
  let pc: FakePeerConnection;
  let values: (number | null)[];
  let stop: () => void;

  beforeEach(() => {
    vi.useFakeTimers();
    pc = new FakePeerConnection({}, {});
    values = [];
    stop = openTelemetryChannels(pc as unknown as RTCPeerConnection, (v) => values.push(v));
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it("opens the page's unordered channel without retransmissions", () => {
    expect(pc.channels.map((c) => [c.label, c.ordered, c.maxRetransmits])).toEqual([
      ["telemetry", false, 0],
    ]);
  });

  it.each([
    ["another label", "current_b", false, 0],
    ["an ordered channel", "current_a", true, 0],
    ["retransmissions", "current_a", false, 2],
    ["unlimited retransmissions", "current_a", false, null],
  ])("refuses a channel with %s", (_name, label, ordered, retransmits) => {
    const channel = pc.openChannel(label, ordered, retransmits);
    channel.deliver(float32(1.5));
    expect(values).toEqual([]);
  });

  it("delivers finite 4-byte readings and null after 500 ms of silence", () => {
    const channel = pc.openChannel("current_a");
    expect(channel.binaryType).toBe("arraybuffer");
    channel.deliver(float32(1.25));
    channel.deliver(new ArrayBuffer(8));
    channel.deliver(float32(Number.NaN));
    channel.deliver(float32(Number.POSITIVE_INFINITY));
    expect(values).toEqual([1.25]);
    vi.advanceTimersByTime(499);
    channel.deliver(float32(0.5));
    vi.advanceTimersByTime(499);
    expect(values).toEqual([1.25, 0.5]);
    vi.advanceTimersByTime(1);
    expect(values).toEqual([1.25, 0.5, null]);
    vi.advanceTimersByTime(5_000);
    expect(values).toEqual([1.25, 0.5, null]);
  });

  it("replaces an older channel with a newer one and closes the older", () => {
    const older = pc.openChannel("current_a");
    const newer = pc.openChannel("current_a");
    expect(older.closed).toBe(true);
    older.deliver(float32(9));
    newer.deliver(float32(2));
    expect(values).toEqual([2]);
  });

  it("delivers null when the accepted channel closes", () => {
    const channel = pc.openChannel("current_a");
    channel.deliver(float32(2));
    channel.close();
    expect(values).toEqual([2, null]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops: both channels closed, timer gone, later channels refused", () => {
    const channel = pc.openChannel("current_a");
    channel.deliver(float32(2));
    stop();
    expect(channel.closed).toBe(true);
    expect(pc.channels[0]?.closed).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
    const late = pc.openChannel("current_a");
    late.deliver(float32(3));
    expect(late.closed).toBe(true);
    expect(values).toEqual([2]);
  });
});
