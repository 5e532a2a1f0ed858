// @vitest-environment node
import type { AddressInfo } from "node:net";
import { Server } from "socket.io";
import { io, type Socket } from "socket.io-client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { expectConsole } from "../../test/console";
import { forgetLimitReports } from "../foundation/intakeLimits";
import { maxHubPollBytes } from "./hubLimits";
import { BoundedPolling } from "./hubPolling";
import { boundedParser } from "./linkParser";

beforeEach(() => forgetLimitReports());

describe("the hub's long-polling fallback", () => {
  let server: Server | null = null;
  let client: Socket | null = null;

  afterEach(async () => {
    client?.close();
    const hub = server;
    if (hub !== null) await new Promise<void>((resolve) => void hub.close(() => resolve()));
    server = null;
    client = null;
  });

  /** A real hub server on loopback and a client that polls it with the page's transport. */
  async function connect(): Promise<{ hub: Server; socket: Socket }> {
    const hub = new Server({ transports: ["polling"], maxHttpBufferSize: 1e6 });
    server = hub;
    const listening = hub.listen(0);
    await new Promise((resolve) => listening.httpServer.once("listening", resolve));
    const { port } = hub.httpServer.address() as AddressInfo;
    const socket = io(`http://127.0.0.1:${port}`, {
      transports: [BoundedPolling],
      parser: boundedParser,
      reconnection: false,
    });
    client = socket;
    await new Promise((resolve) => socket.once("connect", () => resolve(null)));
    return { hub, socket };
  }

  const next = (socket: Socket, event: string) =>
    new Promise<unknown[]>((resolve) => socket.once(event, (...args: unknown[]) => resolve(args)));

  it("takes events of ordinary size, text and binary", async () => {
    const { hub, socket } = await connect();
    const text = next(socket, "status");
    hub.emit("status", { status: "online", note: "é".repeat(100_000) });
    expect((await text)[0]).toEqual({ status: "online", note: "é".repeat(100_000) });
    const binary = next(socket, "frame");
    hub.emit("frame", Buffer.alloc(500_000, 7));
    const [frame] = (await binary) as [ArrayBuffer];
    expect(new Uint8Array(frame).length).toBe(500_000);
  });

  it("ends the transport on an answer past its cap, reported once, without reading it whole", async () => {
    const { hub, socket } = await connect();
    expectConsole("warn", "robot hub long-polling answer");
    const closed = next(socket, "disconnect");
    // Packets queued together go out in one answer.
    for (let i = 0; i < 12; i += 1)
      hub.emit("status", { status: "s".repeat(maxHubPollBytes / 10) });
    expect((await closed)[0]).toBe("transport error");
  });
});
