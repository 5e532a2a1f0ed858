import { Decoder, type Packet } from "socket.io-parser";
import { beforeEach, describe, expect, it } from "vitest";
import { expectConsole } from "../../test/console";
import { forgetLimitReports } from "../foundation/intakeLimits";
import { hubFrameForPage, maxHubFrameLength } from "./hubFrames";
import { maxHubBinaryBytes } from "./hubLimits";
import type { HubSocketCommand, HubSocketEvent } from "./hubSocketProtocol";
import { workerHubQueue } from "./hubQueue";
import { WorkerWebSocket } from "./hubTransport";
import { BoundedDecoder } from "./linkParser";
import { flushPromises } from "./testSupport";

beforeEach(() => forgetLimitReports());

/** A text frame as the engine sends it over a WebSocket: "4" and the Socket.IO event, `length` long. */
function frameOfLength(length: number): string {
  return `4${'2["e","'}${"s".repeat(length - 10)}"]`;
}

describe("hubFrameForPage", () => {
  it.each([
    { what: "a text frame at the limit", frame: frameOfLength(maxHubFrameLength), kept: true },
    { what: "a text frame one past it", frame: frameOfLength(maxHubFrameLength + 1), kept: false },
    { what: "a buffer at the limit", frame: new ArrayBuffer(maxHubBinaryBytes), kept: true },
    { what: "a buffer one past it", frame: new ArrayBuffer(maxHubBinaryBytes + 1), kept: false },
  ])("passes $what as it is: $kept", ({ frame, kept }) => {
    expect(hubFrameForPage(frame) === frame).toBe(kept);
  });

  it("stands a long text in by one the decoder drops, keeping a binary header's attachment count", () => {
    expectConsole("warn", "robot hub text message");
    const header = `52-["quorvane:video",{"_placeholder":true,"num":0},{"_placeholder":true,"num":1},"${"p".repeat(2 * maxHubFrameLength)}"]`;
    const standIn = hubFrameForPage(`4${header}`) as string;
    expect(standIn).toHaveLength(maxHubFrameLength + 1);
    const decoder = new BoundedDecoder();
    const packets: Packet[] = [];
    decoder.on("decoded", (packet) => packets.push(packet));
    // The engine takes its packet type off before the decoder sees the message.
    decoder.add(standIn.slice(1));
    decoder.add(hubFrameForPage(new ArrayBuffer(4)));
    decoder.add(hubFrameForPage(new ArrayBuffer(maxHubBinaryBytes + 5)));
    decoder.add('2["after"]');
    expect(packets.map((packet) => (packet.data as unknown[])[0])).toEqual(["after"]);
  });

  it("stands a long buffer in by one the decoder drops with its packet", () => {
    expectConsole("warn", "robot hub binary attachment");
    const decoder = new BoundedDecoder();
    const packets: Packet[] = [];
    decoder.on("decoded", (packet) => packets.push(packet));
    decoder.add('51-["quorvane:video",{"_placeholder":true,"num":0}]');
    decoder.add(hubFrameForPage(new ArrayBuffer(maxHubBinaryBytes + 1)));
    decoder.add('2["after"]');
    expect(packets.map((packet) => (packet.data as unknown[])[0])).toEqual(["after"]);
    // The standard decoder would have delivered it.
    const plain = new Decoder();
    const delivered: Packet[] = [];
    plain.on("decoded", (packet: Packet) => delivered.push(packet));
    plain.add('51-["quorvane:video",{"_placeholder":true,"num":0}]');
    plain.add(new ArrayBuffer(maxHubBinaryBytes + 1));
    expect(delivered).toHaveLength(1);
  });
});

/** A worker that records commands and lets the test send its events. */
class FakeWorker {
  commands: HubSocketCommand[] = [];
  terminated = false;
  onmessage: ((event: MessageEvent<HubSocketEvent>) => void) | null = null;
  onerror: (() => void) | null = null;
  postMessage(command: HubSocketCommand): void {
    this.commands.push(command);
  }
  terminate(): void {
    this.terminated = true;
  }
  emit(event: HubSocketEvent): void {
    this.onmessage?.({ data: event } as MessageEvent<HubSocketEvent>);
  }
}

describe("WorkerWebSocket", () => {
  function open() {
    const worker = new FakeWorker();
    const socket = new WorkerWebSocket(
      "ws://127.0.0.1:1/socket.io/",
      () => worker as unknown as Worker,
    );
    const seen: string[] = [];
    socket.onopen = () => seen.push("open");
    socket.onmessage = (event) => seen.push(`message ${String((event as { data: unknown }).data)}`);
    socket.onerror = () => seen.push("error");
    socket.onclose = (event) => seen.push(`close ${(event as { code: number }).code}`);
    return { worker, socket, seen };
  }

  it("opens the address in the worker, sends through it and hands its events on in order", () => {
    const { worker, socket, seen } = open();
    socket.send("2probe");
    socket.close();
    expect(worker.commands).toEqual([
      { kind: "open", url: "ws://127.0.0.1:1/socket.io/" },
      { kind: "send", data: "2probe" },
      { kind: "close" },
    ]);
    worker.emit({ kind: "open" });
    worker.emit({ kind: "message", data: "40", at: performance.timeOrigin });
    worker.emit({ kind: "error" });
    worker.emit({ kind: "close", code: 1006, reason: "", wasClean: false });
    expect(seen).toEqual(["open", "message 40", "error", "close 1006"]);
    expect(worker.terminated).toBe(true);
  });

  it("tells when the message being handled reached the worker, and nothing outside one", async () => {
    const { worker, socket } = open();
    const arrivals: (number | null)[] = [];
    // As the client does, the event reaches its listeners in a microtask.
    socket.onmessage = () =>
      void Promise.resolve().then(() => arrivals.push(workerHubQueue.arrival()));
    const now = performance.now();
    worker.emit({ kind: "message", data: "40", at: performance.timeOrigin + now - 1_500 });
    await flushPromises();
    // A worker clock a little ahead of the page's never puts the arrival in the future.
    worker.emit({ kind: "message", data: "40", at: performance.timeOrigin + now + 60_000 });
    await flushPromises();
    expect(arrivals[0]).toBeCloseTo(now - 1_500, 3);
    expect(arrivals[1]).toBeLessThanOrEqual(performance.now());
    expect(workerHubQueue.arrival()).toBeNull();
    worker.emit({ kind: "close", code: 1000, reason: "", wasClean: true });
  });

  it("settles a read only after the messages the worker passed on before it", async () => {
    expect(workerHubQueue.read()).toBeNull();
    const { worker, seen } = open();
    let settled = false;
    void workerHubQueue.read()?.then(() => {
      settled = true;
      seen.push("read");
    });
    const ask = worker.commands.find((command) => command.kind === "read");
    expect(ask).toBeDefined();
    worker.emit({ kind: "message", data: "42", at: performance.timeOrigin });
    await flushPromises();
    expect(settled).toBe(false);
    worker.emit({ kind: "read", id: (ask as { id: number }).id });
    await flushPromises();
    expect(seen).toEqual(["message 42", "read"]);
    // A socket that closes settles what is still waiting on it, and waits no more.
    const pending = workerHubQueue.read();
    worker.emit({ kind: "close", code: 1006, reason: "", wasClean: false });
    await expect(pending).resolves.toBeUndefined();
    expect(workerHubQueue.read()).toBeNull();
  });

  it("reports a worker that cannot start as a socket that failed and closed", () => {
    const { worker, seen } = open();
    worker.onerror?.();
    expect(seen).toEqual(["error", "close 1006"]);
    expect(worker.terminated).toBe(true);
  });
});
