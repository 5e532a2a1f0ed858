// @vitest-environment node
import { describe, expect, it } from "vitest";
import { LiveTelemetryForwarder, readSample } from "./telemetryForwarder";
import { createFakeEnvironment, FakeSocket } from "./testSupport";

const source = "9a8b7c6d-5e4f-4a3b-2c1d-0e0f1a2b3c4d";

function forwarder() {
  const fake = createFakeEnvironment();
  const socket = new FakeSocket();
  const f = new LiveTelemetryForwarder(socket, fake.env);
  const send = (payload: Record<string, unknown> = {}) =>
    socket.receive("tessirod_telemetry", { tessirod_id: "TSD-9651", voltage: 12, ...payload });
  const sent = () => fake.callsOf("pelkor_live_telemetry");
  return { fake, socket, f, send, sent };
}

describe("readSample", () => {
  it.each([
    [{ voltage: 40, current_a: -2, temperature: 30, charging: true }, [null, -2, 30, true]],
    [{ voltage: 36, current_a: 20, temperature: -55, charging: "yes" }, [36, 20, -55, null]],
    [{ voltage: "12", current_a: Number.NaN, temperature: 125.5 }, [null, null, null, null]],
  ])("keeps %j as %j", (message, [voltage, current, temperature, charging]) => {
    expect(readSample(message)).toEqual({ voltage, current, temperature, charging });
  });
});

describe("LiveTelemetryForwarder", () => {
  it("ignores other robots and anything that is no object", () => {
    const h = forwarder();
    h.socket.receive("tessirod_telemetry", { tessirod_id: "TSD-9652", voltage: 12 });
    h.socket.receive("tessirod_telemetry", "TSD-9651");
    h.f.publish(source);
    expect(h.sent()).toEqual([]);
  });

  it("keeps one call in flight and at most one a second, each with its own sequence", async () => {
    const h = forwarder();
    h.send();
    h.f.publish(source);
    h.fake.advance(1_200);
    h.send();
    h.f.publish(source);
    expect(h.sent()).toHaveLength(1);
    h.sent()[0]?.resolve(null);
    await Promise.resolve();
    await Promise.resolve();
    h.f.publish(source);
    expect(h.sent().map((c) => (c.args?.sample as { sequence: number }).sequence)).toEqual([1, 2]);
    h.fake.advance(200);
    h.send();
    h.sent()[1]?.reject("Live telemetry unavailable");
    await Promise.resolve();
    await Promise.resolve();
    h.f.publish(source);
    expect(h.sent()).toHaveLength(2);
  });

  it("never sends a sample older than 2,500 ms, nor one sample twice for a source", async () => {
    const h = forwarder();
    h.send();
    h.fake.advance(2_501);
    h.f.publish(source);
    expect(h.sent()).toEqual([]);

    h.send();
    h.fake.advance(100);
    h.f.publish(source);
    expect((h.sent()[0]?.args?.sample as { ageMs: number }).ageMs).toBe(100);
    h.sent()[0]?.resolve(null);
    await Promise.resolve();
    await Promise.resolve();
    h.fake.advance(1_000);
    h.f.publish(source);
    expect(h.sent()).toHaveLength(1);
    // A new publication may have the last sample once more.
    h.f.publish("0f8e2d1c-3b4a-5968-7a6b-5c4d3e2f1a0b");
    expect(h.sent()).toHaveLength(2);
  });

  it("forgets the sample and stops listening when disposed", () => {
    const h = forwarder();
    h.send();
    h.f.dispose();
    h.f.publish(source);
    expect(h.sent()).toEqual([]);
    expect(h.socket.listeners.get("tessirod_telemetry")?.size).toBe(0);
  });
});
