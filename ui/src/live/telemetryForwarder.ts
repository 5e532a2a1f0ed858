import { liveRobot, telemetryEveryMs, telemetryMaxAgeMs } from "./constants";
import type { LiveEnvironment, LiveTelemetrySample, TelemetrySocket } from "./types";

const telemetryEvent = "tessirod_telemetry";

interface Sample {
  voltage: number | null;
  current: number | null;
  temperature: number | null;
  charging: boolean | null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** A finite number within [lo, hi]; numeric strings are not numbers here. */
function inRange(value: unknown, lo: number, hi: number): number | null {
  return typeof value === "number" && Number.isFinite(value) && value >= lo && value <= hi
    ? value
    : null;
}

/** The sample values of one raw `tessirod_telemetry` message; the ranges match the shell's. */
export function readSample(message: Record<string, unknown>): Sample {
  return {
    voltage: inRange(message.voltage, 0, 36),
    current: inRange(message.current_a, -20, 20),
    temperature: inRange(message.temperature, -55, 125),
    charging: typeof message.charging === "boolean" ? message.charging : null,
  };
}

/**
 * Keeps the latest telemetry of the live robot and hands it to the live
 * server beside a connected publication: at most one call in flight, at
 * most one a second, only samples younger than 2,500 ms, and each sample at
 * most once per publication.
 */
export class LiveTelemetryForwarder {
  private sample: Sample | null = null;
  private receivedAt = 0;
  private sequence = 0;
  private sentAt = Number.NEGATIVE_INFINITY;
  private sending = false;
  private sentSequence = 0;
  private sentSource: string | null = null;
  private disposed = false;

  constructor(
    private readonly socket: TelemetrySocket,
    private readonly env: LiveEnvironment,
  ) {
    socket.on(telemetryEvent, this.receive);
  }

  readonly receive = (message: unknown): void => {
    if (this.disposed || !isRecord(message) || message.tessirod_id !== liveRobot) return;
    this.sample = readSample(message);
    this.receivedAt = this.env.now();
    this.sequence += 1;
  };

  publish(sourceId: string | null): void {
    const now = this.env.now();
    const age = now - this.receivedAt;
    if (
      this.disposed ||
      sourceId === null ||
      sourceId === "" ||
      this.sample === null ||
      this.sending ||
      age > telemetryMaxAgeMs ||
      now - this.sentAt < telemetryEveryMs ||
      (this.sequence === this.sentSequence && sourceId === this.sentSource)
    )
      return;
    this.sentSequence = this.sequence;
    this.sentSource = sourceId;
    this.sentAt = now;
    this.sending = true;
    const sample: LiveTelemetrySample = {
      sourceId,
      sequence: this.sequence,
      ageMs: Math.max(0, Math.round(age)),
      ...this.sample,
    };
    this.env
      .invoke("pelkor_live_telemetry", { sample })
      .catch(() => undefined)
      .finally(() => {
        this.sending = false;
      });
  }

  dispose(): void {
    this.disposed = true;
    this.sample = null;
    this.socket.off(telemetryEvent, this.receive);
  }
}
