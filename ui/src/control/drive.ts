// Drive input: the four directions, the two powers and the brake. Every
// direction is held by a set of sources (a key, a pointer), so that the robot
// starts when the first source arrives and stops when the last one leaves,
// however many keys and buttons hold it. Nothing is repeated on a timer: a
// held direction was sent once and stays on at the robot until it is stopped
// here, by the link's stop sequence or by the gate's revocation.

import {
  canEmitStop,
  sendBrake,
  sendProfileCommand,
  stopAllMotion,
  type LinkRef,
  type LinkSocket,
  type ProfileBindings,
} from "../link";
import { SnapshotStore } from "./snapshotStore";
import type { ControlSounds, Direction, DriveSnapshot } from "./types";

/** The drive directions, in the order they are listed and stopped. */
export const Directions: readonly Direction[] = ["Up", "Down", "Left", "Right"];

/** The control id each direction is bound by. */
export const DirectionControls: Readonly<Record<Direction, string>> = {
  Up: "motion.forward",
  Down: "motion.reverse",
  Left: "motion.left",
  Right: "motion.right",
};

export const oppositeDirection: Readonly<Record<Direction, Direction>> = {
  Up: "Down",
  Down: "Up",
  Left: "Right",
  Right: "Left",
};

export const minPower = 20;
export const maxPower = 100;
/** The power sliders move in tens; the robot is driven only at these steps. */
export const powerStep = 10;

/** A brake pressed without a pointer (keyboard activation of the button) holds this long. */
export const brakePulseMs = 120;

/**
 * A slider value as a drive power: rounded to the nearest ten (halves
 * upward) and clamped to 20..100; `current` when the value is no number.
 */
export function roundPower(value: number, current: number): number {
  if (!Number.isFinite(value)) return current;
  const rounded = Math.round(value / powerStep) * powerStep;
  return Math.min(maxPower, Math.max(minPower, rounded));
}

/** Forward uses the drive power; reverse and the turns use the manoeuvre power. */
export function usesDrivePower(direction: Direction): boolean {
  return direction === "Up";
}

/**
 * The sources holding each direction. `clear` is also called by the robot
 * link when it is torn down, so it reports the change like every other edit.
 */
export class MovementSources {
  private readonly held = new Map<Direction, Set<string>>();

  constructor(private readonly onChange: () => void) {}

  has(direction: Direction, source: string): boolean {
    return this.held.get(direction)?.has(source) ?? false;
  }

  isActive(direction: Direction): boolean {
    return (this.held.get(direction)?.size ?? 0) > 0;
  }

  /** Adds the source; true when it is the direction's first. */
  add(direction: Direction, source: string): boolean {
    const set = this.held.get(direction) ?? new Set<string>();
    const first = set.size === 0;
    set.add(source);
    this.held.set(direction, set);
    this.onChange();
    return first;
  }

  /** Removes a held source; true when it was the direction's last. */
  remove(direction: Direction, source: string): boolean {
    const set = this.held.get(direction);
    if (set === undefined || !set.delete(source)) return false;
    const last = set.size === 0;
    if (last) this.held.delete(direction);
    this.onChange();
    return last;
  }

  /** Forgets every source of one direction. */
  forget(direction: Direction): void {
    if (this.held.delete(direction)) this.onChange();
  }

  clear(): void {
    if (this.held.size === 0) return;
    this.held.clear();
    this.onChange();
  }

  active(): Set<Direction> {
    return new Set(Directions.filter((direction) => this.isActive(direction)));
  }
}

/** The parts of a pointer event the drive pad and the brake button read. */
export interface DrivePointerEvent {
  isPrimary: boolean;
  pointerType: string;
  button: number;
  pointerId: number;
  preventDefault(): void;
  currentTarget: {
    setPointerCapture?(pointerId: number): void;
    hasPointerCapture?(pointerId: number): boolean;
    releasePointerCapture?(pointerId: number): void;
  };
}

/** The parts of a key event the brake button reads. */
export interface DriveKeyEvent {
  key: string;
  repeat: boolean;
  preventDefault(): void;
}

export interface DriveControllerOptions {
  socketRef: LinkRef<LinkSocket | null>;
  profileBindingsRef: LinkRef<ProfileBindings>;
  sounds: ControlSounds;
  drivePower: number;
  maneuverPower: number;
}

function samePowers(a: DriveSnapshot, b: DriveSnapshot): boolean {
  return a.drivePower === b.drivePower && a.maneuverPower === b.maneuverPower;
}

/** The drive of one control screen; `useDriveControl` puts it on the screen. */
export class DriveController extends SnapshotStore<DriveSnapshot> {
  /**
   * May a movement start now. The screen sets it from its control flag and
   * the robot link clears it on every loss, so it is read at each press.
   */
  readonly controlEnabledRef: LinkRef<boolean> = { current: false };
  readonly movementSourcesRef: LinkRef<MovementSources>;
  private braking = false;
  private canControl = false;
  private drivePower: number;
  private maneuverPower: number;
  private pulseTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly options: DriveControllerOptions) {
    super({
      drivePower: options.drivePower,
      maneuverPower: options.maneuverPower,
      activeDirections: new Set(),
      isBraking: false,
    });
    this.movementSourcesRef = { current: new MovementSources(() => this.refresh()) };
    this.drivePower = options.drivePower;
    this.maneuverPower = options.maneuverPower;
  }

  private get sources(): MovementSources {
    return this.movementSourcesRef.current;
  }

  private get socket(): LinkSocket | null {
    return this.options.socketRef.current;
  }

  private binding(direction: Direction): string | undefined {
    return this.options.profileBindingsRef.current[DirectionControls[direction]];
  }

  private powerOf(direction: Direction): number {
    return usesDrivePower(direction) ? this.drivePower : this.maneuverPower;
  }

  private sendStart(direction: Direction): void {
    sendProfileCommand(this.socket, this.binding(direction), true, this.powerOf(direction));
  }

  private sendStop(direction: Direction): void {
    sendProfileCommand(this.socket, this.binding(direction), false);
  }

  private refresh(): void {
    const previous = this.getSnapshot();
    const active = this.sources.active();
    const sameActive =
      active.size === previous.activeDirections.size &&
      [...active].every((direction) => previous.activeDirections.has(direction));
    const next: DriveSnapshot = {
      drivePower: this.drivePower,
      maneuverPower: this.maneuverPower,
      activeDirections: sameActive ? previous.activeDirections : active,
      isBraking: this.braking,
    };
    if (sameActive && next.isBraking === previous.isBraking && samePowers(next, previous)) return;
    this.publish(next);
  }

  /** Any direction is held. */
  get isMoving(): boolean {
    return Directions.some((direction) => this.sources.isActive(direction));
  }

  readonly startMovement = (direction: Direction, source: string, withClick = false): void => {
    if (!this.controlEnabledRef.current || this.braking) return;
    // A source that already holds the direction is a key repeat: nothing to do.
    if (this.sources.has(direction, source)) return;
    const opposite = oppositeDirection[direction];
    if (this.sources.isActive(opposite)) {
      // The robot must never be asked to drive both ways at once.
      this.sources.forget(opposite);
      this.sendStop(opposite);
    }
    if (this.sources.add(direction, source)) this.sendStart(direction);
    if (withClick) this.options.sounds.playClick();
  };

  readonly stopMovement = (direction: Direction, source: string): void => {
    // A source that no longer holds the direction (forgotten by the opposite
    // direction, stand-by or a lost grant) has nothing left to stop; another
    // source may be holding the direction now.
    if (!this.sources.has(direction, source)) return;
    if (this.sources.remove(direction, source)) this.sendStop(direction);
  };

  /** Every direction off at the robot, whatever is held here, and every source forgotten. */
  readonly stopAllMovement = (): void => {
    stopAllMotion(this.socket, this.options.profileBindingsRef.current);
    this.sources.clear();
  };

  /** Forgets every source without sending anything. */
  readonly clearLocalMovement = (): void => {
    this.sources.clear();
  };

  /**
   * Brakes, also without control (a profile synchronisation, stand-by) as long
   * as the gate would carry the stop: the brake must never be refused while
   * the robot could be moving.
   */
  readonly engageBrake = (): void => {
    if (this.braking) return;
    if (!this.controlEnabledRef.current && !canEmitStop(this.socket)) return;
    this.braking = true;
    this.stopAllMovement();
    sendBrake(this.socket, this.options.profileBindingsRef.current, true);
    this.options.sounds.playWarning();
    this.refresh();
  };

  readonly releaseBrake = (): void => {
    if (!this.braking) return;
    this.braking = false;
    sendBrake(this.socket, this.options.profileBindingsRef.current, false);
    this.refresh();
  };

  /** No movement may start until control is granted again (leaving, relinking, stand-by). */
  readonly disableControl = (): void => {
    this.controlEnabledRef.current = false;
  };

  /** Follows the screen's control flag; a brake held when control goes is let go. */
  setCanControl(canControl: boolean): void {
    this.canControl = canControl;
    this.controlEnabledRef.current = canControl;
    if (!canControl) this.releaseBrake();
  }

  private changePower(value: number, kind: "drive" | "maneuver"): void {
    const current = kind === "drive" ? this.drivePower : this.maneuverPower;
    const power = roundPower(value, current);
    if (kind === "drive") this.drivePower = power;
    else this.maneuverPower = power;
    this.refresh();
    if (power === current || !this.controlEnabledRef.current) return;
    if (this.socket?.connected !== true) return;
    for (const direction of Directions) {
      if (usesDrivePower(direction) === (kind === "drive") && this.sources.isActive(direction)) {
        this.sendStart(direction);
      }
    }
  }

  readonly changeDrivePower = (value: number): void => this.changePower(value, "drive");

  readonly changeManeuverPower = (value: number): void => this.changePower(value, "maneuver");

  private static takesPointer(event: DrivePointerEvent): boolean {
    if (!event.isPrimary) return false;
    return event.pointerType !== "mouse" || event.button === 0;
  }

  readonly pointerStart = (event: DrivePointerEvent, direction: Direction): void => {
    if (!DriveController.takesPointer(event)) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    this.startMovement(direction, `pointer:${event.pointerId}`, true);
  };

  readonly pointerStop = (event: DrivePointerEvent, direction: Direction): void => {
    this.stopMovement(direction, `pointer:${event.pointerId}`);
  };

  readonly brakePointerStart = (event: DrivePointerEvent): void => {
    if (!DriveController.takesPointer(event)) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    this.engageBrake();
  };

  readonly brakePointerStop = (event: DrivePointerEvent): void => {
    if (event.currentTarget.hasPointerCapture?.(event.pointerId) === true) {
      event.currentTarget.releasePointerCapture?.(event.pointerId);
    }
    this.releaseBrake();
  };

  /** A click on the brake button that no pointer made (the keyboard): a short brake pulse. */
  readonly brakeKeyboardActivate = (event: { detail: number }): void => {
    if (event.detail !== 0 || !this.canControl) return;
    this.engageBrake();
    if (this.pulseTimer !== null) clearTimeout(this.pulseTimer);
    this.pulseTimer = setTimeout(() => {
      this.pulseTimer = null;
      this.releaseBrake();
    }, brakePulseMs);
  };

  readonly brakeKeyStart = (event: DriveKeyEvent): void => {
    if (event.key !== " " && event.key !== "Enter") return;
    event.preventDefault();
    if (!event.repeat) this.engageBrake();
  };

  readonly brakeKeyStop = (event: DriveKeyEvent): void => {
    if (event.key !== " " && event.key !== "Enter") return;
    event.preventDefault();
    this.releaseBrake();
  };

  /** Cancels a pending brake pulse; the screen is going away. */
  dispose(): void {
    if (this.pulseTimer !== null) clearTimeout(this.pulseTimer);
    this.pulseTimer = null;
  }
}
