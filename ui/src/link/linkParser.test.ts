// @vitest-environment node
import { Encoder, PacketType, type Packet } from "socket.io-parser";
import { beforeEach, describe, expect, it } from "vitest";
import { expectConsole } from "../../test/console";
import { forgetLimitReports } from "../foundation/intakeLimits";
import { maxHubBinaryBytes, maxHubTextLength } from "./hubLimits";
import { BoundedDecoder } from "./linkParser";

const encoder = new Encoder();

/** The wire chunks of an event whose encoded text is exactly `length` units long. */
function eventOfLength(length: number): string {
  const bare = encoder.encode({ type: PacketType.EVENT, nsp: "/", data: ["tessirod_status", ""] });
  const overhead = (bare[0] as string).length;
  const chunks = encoder.encode({
    type: PacketType.EVENT,
    nsp: "/",
    data: ["tessirod_status", "s".repeat(length - overhead)],
  });
  const text = chunks[0] as string;
  expect(text).toHaveLength(length);
  return text;
}

/** The wire chunks of a binary event with one attachment of `bytes` bytes. */
function binaryEvent(bytes: number): unknown[] {
  return encoder.encode({
    type: PacketType.EVENT,
    nsp: "/",
    data: ["quorvane:video", new Uint8Array(bytes).buffer],
  }) as unknown[];
}

function decoderWithLog(): { decoder: BoundedDecoder; packets: Packet[] } {
  const decoder = new BoundedDecoder();
  const packets: Packet[] = [];
  decoder.on("decoded", (packet) => packets.push(packet));
  return { decoder, packets };
}

const marker = encoder.encode({ type: PacketType.EVENT, nsp: "/", data: ["marker"] })[0] as string;

beforeEach(() => forgetLimitReports());

describe("the link's decoder", () => {
  it.each([
    { what: "a text at the limit", length: maxHubTextLength, kept: true },
    { what: "a text one past it", length: maxHubTextLength + 1, kept: false },
  ])("$what is kept: $kept", ({ length, kept }) => {
    if (!kept) expectConsole("warn", "robot hub text message");
    const { decoder, packets } = decoderWithLog();
    decoder.add(eventOfLength(length));
    decoder.add(marker);
    const events = packets.map((packet) => (packet.data as unknown[])[0]);
    expect(events).toEqual(kept ? ["tessirod_status", "marker"] : ["marker"]);
  });

  it("drops a long text without parsing it, so broken JSON past the limit costs nothing", () => {
    expectConsole("warn", "robot hub text message");
    const { decoder, packets } = decoderWithLog();
    decoder.add(`2["tessirod_status",{${"x".repeat(maxHubTextLength)}`);
    decoder.add(marker);
    expect(packets).toHaveLength(1);
  });

  it.each([
    { what: "an attachment at the limit", bytes: maxHubBinaryBytes, kept: true },
    { what: "an attachment one past it", bytes: maxHubBinaryBytes + 1, kept: false },
  ])("$what is kept: $kept, and the next packet still decodes", ({ bytes, kept }) => {
    if (!kept) expectConsole("warn", "robot hub binary attachment");
    const { decoder, packets } = decoderWithLog();
    for (const chunk of binaryEvent(bytes)) decoder.add(chunk);
    decoder.add(marker);
    const events = packets.map((packet) => (packet.data as unknown[])[0]);
    expect(events).toEqual(kept ? ["quorvane:video", "marker"] : ["marker"]);
    if (kept) expect(((packets[0]?.data as unknown[])[1] as ArrayBuffer).byteLength).toBe(bytes);
  });

  it("skips the attachments of a binary event whose header is past the limit", () => {
    expectConsole("warn", "robot hub text message");
    const { decoder, packets } = decoderWithLog();
    const header = `52-["quorvane:video",{"_placeholder":true,"num":0},{"_placeholder":true,"num":1},"${"p".repeat(maxHubTextLength)}"]`;
    decoder.add(header);
    decoder.add(new ArrayBuffer(4));
    decoder.add(new ArrayBuffer(4));
    decoder.add(marker);
    expect(packets.map((packet) => (packet.data as unknown[])[0])).toEqual(["marker"]);
  });

  it("still refuses what the standard decoder refuses", () => {
    const { decoder } = decoderWithLog();
    expect(() => decoder.add(new ArrayBuffer(4))).toThrow(/not reconstructing/);
    expect(() => decoder.add("9")).toThrow(/unknown packet type/);
  });
});
