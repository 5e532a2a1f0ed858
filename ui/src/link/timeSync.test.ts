import { describe, expect, it } from "vitest";
import { ServerClock } from "../foundation/serverClock";
import { answerAck, failAck, FakeSocket, flushPromises, iso } from "./testSupport";
import { syncServerTime, syncServerTimeSample } from "./timeSync";

const hubStart = Date.UTC(2026, 2, 7, 12, 0, 0);

function fixture() {
  const time = { mono: 1_000 };
  const socket = new FakeSocket();
  socket.connected = true;
  const clock = new ServerClock(() => time.mono);
  const monotonic = () => time.mono;
  return { time, socket, clock, monotonic };
}

/** An answer whose server spent `processing` ms between receiving and sending. */
function answer(sentAt: number, processing = 0) {
  return {
    protocolVersion: 1,
    serverReceivedAt: iso(sentAt - processing),
    serverSentAt: iso(sentAt),
  };
}

describe("syncServerTime", () => {
  it("sends three requests at once with an empty payload and a 2,000 ms acknowledgement time-out", () => {
    const { socket, clock, monotonic } = fixture();
    void syncServerTime(socket, () => true, clock, monotonic);
    expect(socket.sent).toEqual([
      { event: "time:sync", args: [{}] },
      { event: "time:sync", args: [{}] },
      { event: "time:sync", args: [{}] },
    ]);
    expect(socket.pending.map((p) => p.timeout)).toEqual([2_000, 2_000, 2_000]);
  });

  it("anchors on the answer with the smallest uncertainty, the earlier among equals", async () => {
    const { time, socket, clock, monotonic } = fixture();
    const result = syncServerTimeSample(socket, () => true, clock, monotonic);
    const [first, second, third] = socket.takePending("time:sync");
    time.mono = 1_100;
    // Round trips less processing: 100 - 20 = 80, 100 - 60 = 40, 100 - 60 = 40.
    answerAck(first!, answer(hubStart, 20));
    answerAck(second!, answer(hubStart + 7, 60));
    answerAck(third!, answer(hubStart + 9, 60));
    await expect(result).resolves.toEqual({ server: hubStart + 27, mono: 1_100, uncertainty: 20 });
    expect(clock.anchor).toEqual({ server: hubStart + 27, mono: 1_100, uncertainty: 20 });
  });

  it("replaces a better anchor: the link's own exchange always wins", async () => {
    const { time, socket, clock, monotonic } = fixture();
    clock.accept({ server: hubStart, mono: 0, uncertainty: 1 });
    const result = syncServerTime(socket, () => true, clock, monotonic);
    time.mono = 1_400;
    for (const entry of socket.takePending("time:sync")) answerAck(entry, answer(hubStart + 5_000));
    await expect(result).resolves.toBe(true);
    expect(clock.uncertaintyMs).toBe(200);
  });

  it.each([
    ["a time-out", (e: Parameters<typeof failAck>[0]) => failAck(e)],
    [
      "an answer that is not an object",
      (e: Parameters<typeof failAck>[0]) => answerAck(e, "12:00"),
    ],
    [
      "protocol version 2",
      (e: Parameters<typeof failAck>[0]) =>
        answerAck(e, { ...answer(hubStart), protocolVersion: 2 }),
    ],
    [
      "a stamp that is not text",
      (e: Parameters<typeof failAck>[0]) =>
        answerAck(e, { ...answer(hubStart), serverSentAt: hubStart }),
    ],
    [
      "a server that sent before it received",
      (e: Parameters<typeof failAck>[0]) => answerAck(e, answer(hubStart, -5)),
    ],
  ])("skips %s and uses the other answers", async (_name, spoil) => {
    const { time, socket, clock, monotonic } = fixture();
    const result = syncServerTimeSample(socket, () => true, clock, monotonic);
    const [first, second, third] = socket.takePending("time:sync");
    time.mono = 1_050;
    spoil(first!);
    spoil(second!);
    answerAck(third!, answer(hubStart));
    await expect(result).resolves.toMatchObject({ uncertainty: 25 });
  });

  it("accepts nothing when every answer is unusable", async () => {
    const { socket, clock, monotonic } = fixture();
    const result = syncServerTime(socket, () => true, clock, monotonic);
    for (const entry of socket.takePending("time:sync")) failAck(entry);
    await expect(result).resolves.toBe(false);
    expect(clock.ready).toBe(false);
  });

  it("discards answers that arrive after the exchange went stale", async () => {
    const { time, socket, clock, monotonic } = fixture();
    let valid = true;
    const result = syncServerTime(socket, () => valid, clock, monotonic);
    const [first, second, third] = socket.takePending("time:sync");
    time.mono = 1_020;
    answerAck(first!, answer(hubStart));
    valid = false;
    answerAck(second!, answer(hubStart));
    answerAck(third!, answer(hubStart));
    await expect(result).resolves.toBe(false);
    expect(clock.ready).toBe(false);
  });

  it("waits for all three answers before accepting", async () => {
    const { time, socket, clock, monotonic } = fixture();
    let settled = false;
    void syncServerTime(socket, () => true, clock, monotonic).then(() => (settled = true));
    const [first, second, third] = socket.takePending("time:sync");
    time.mono = 1_010;
    answerAck(first!, answer(hubStart));
    answerAck(second!, answer(hubStart));
    await flushPromises();
    expect(settled).toBe(false);
    expect(clock.ready).toBe(false);
    failAck(third!);
    await flushPromises();
    expect(settled).toBe(true);
    expect(clock.ready).toBe(true);
  });
});
