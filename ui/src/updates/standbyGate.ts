// The stand-by gate: before an update is downloaded and again before it is
// installed, every robot of the operator's roster must have been left in
// STANDBY on this computer. Runs may overlap (window focus, storage
// changes, the button); only the newest one sets the gate.

import type { GateRobot, GateState } from "./types";
import { UpdateTexts, judgeStandby } from "./updateModel";

export interface StandbyGateSources {
  loadRoster(token: string): Promise<readonly GateRobot[]>;
  isStandby(robotId: string): boolean;
}

export class StandbyGate {
  private generation = 0;

  constructor(
    private readonly sources: StandbyGateSources,
    private readonly onChange: (gate: GateState) => void,
  ) {}

  /** Judges the roster of `token`'s operator; true only when all stand by. */
  async check(token: string | null): Promise<boolean> {
    const run = ++this.generation;
    this.onChange({ kind: "checking" });
    if (token === null || token === "") {
      this.onChange({ kind: "unavailable", reason: UpdateTexts.signIn });
      return false;
    }
    let roster: readonly GateRobot[];
    try {
      roster = await this.sources.loadRoster(token);
    } catch {
      if (run === this.generation) {
        this.onChange({ kind: "unavailable", reason: UpdateTexts.rosterFailed });
      }
      return false;
    }
    if (run !== this.generation) return false;
    const gate = judgeStandby(roster, (id) => this.sources.isStandby(id));
    this.onChange(gate);
    return gate.kind === "ready";
  }

  /** Makes every run still under way answer into nothing. */
  invalidate(): void {
    this.generation++;
  }
}
