/** Where the panel is in checking, downloading and installing. */
export type UpdatePhase =
  | "idle"
  | "checking"
  | "current"
  | "available"
  | "verifying"
  | "downloading"
  | "installing"
  | "restart"
  | "error";

/** A roster robot as the gate reads it. */
export interface GateRobot {
  id: string;
  name: string;
}

/** The stand-by gate: whether every robot of the roster stands by. */
export type GateState =
  | { kind: "checking" }
  | { kind: "unavailable"; reason: string }
  | { kind: "blocked"; devices: GateRobot[]; blockers: GateRobot[] }
  | { kind: "ready"; count: number };

/** Download progress: bytes so far, the announced total and the percentage. */
export interface DownloadProgress {
  received: number;
  total: number | null;
  progress: number | null;
}
