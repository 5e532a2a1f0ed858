import type { RobotAvailability } from "../foundation/records";
import type { PlatformId } from "./types";

// The drawing's proportions per platform: the compact track is short and low,
// the utility chassis wide, the terrain chassis tall with a raised body.
const shapes: Record<PlatformId, { body: number; track: number; lift: number }> = {
  "park-01": { body: 34, track: 12, lift: 0 },
  "park-02": { body: 44, track: 14, lift: 0 },
  "park-03": { body: 38, track: 14, lift: 6 },
  custom: { body: 40, track: 12, lift: 2 },
};

const availabilityColours: Record<RobotAvailability, string> = {
  online: "#00ff88",
  offline: "#ff5964",
  maintenance: "#f0c575",
};

/** A small top view of a tracked chassis: left track, body, right track, and a status dot. */
export function ChassisDrawing({
  platformId,
  availability,
}: {
  platformId: PlatformId;
  availability: RobotAvailability;
}) {
  const { body, track, lift } = shapes[platformId];
  const width = body + 2 * track + 4;
  const left = (96 - width) / 2;
  return (
    <svg className="uw-chassis-drawing" viewBox="0 0 96 72" aria-hidden="true">
      <rect className="uw-chassis-track" x={left} y={10} width={track} height={52} rx={3} />
      <rect
        className="uw-chassis-body"
        x={left + track + 2}
        y={14 - lift}
        width={body}
        height={44 + lift}
        rx={4}
      />
      <rect
        className="uw-chassis-track"
        x={left + track + body + 4}
        y={10}
        width={track}
        height={52}
        rx={3}
      />
      <circle cx={86} cy={10} r={4} fill={availabilityColours[availability]} />
    </svg>
  );
}
