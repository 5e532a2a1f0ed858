// The four lights and the servo. Each action names the hardware profile that
// the saved setup binds to the control, taken from the current profile list,
// so a binding whose profile the robot no longer has does nothing. A switch
// changes only when its command leaves: a command the gate would drop leaves
// the switch as it was, so the screen never shows a light the robot did not
// get.

import {
  canEmit,
  isResyncableProfile,
  sendProfileCommand,
  type HardwareProfile,
  type LinkRef,
  type LinkSocket,
  type ProfileCommand,
} from "../link";
import { clampSetting } from "./controlSettings";
import { servoAngleEligible } from "./controlSetup";
import { sendIfPassing } from "./profileSender";
import { SnapshotStore } from "./snapshotStore";
import { LightTable, lightControlId, lightEntry, lightOffControlId } from "./tables";
import type {
  ControlSettings,
  ControlSounds,
  LightEntry,
  LightId,
  LightSetting,
  LightsAndServoSnapshot,
  ServoPosition,
} from "./types";

/** What the lights and the servo read from the screen at each action. */
export interface LightsAndServoInputs {
  canControl: boolean;
  /** The current profile bound to a control, or null. */
  boundProfile: (controlId: string) => HardwareProfile | null;
  hardwareProfiles: readonly HardwareProfile[];
}

/**
 * The command that switches `light` off at `setting`: its OFF profile when
 * one is bound, else its profile at the setting disabled; null when neither
 * is bound, and the light cannot be switched off.
 */
export function lightOffCommand(
  light: LightEntry,
  setting: LightSetting,
  boundProfile: LightsAndServoInputs["boundProfile"],
): ProfileCommand | null {
  const off = boundProfile(lightOffControlId(light));
  if (off !== null) return { profile_id: off.id, enabled: true };
  const at = boundProfile(lightControlId(light, setting));
  if (at !== null) return { profile_id: at.id, enabled: false };
  return null;
}

/**
 * The commands that restate every light's state after the hub reloaded its
 * profiles, tagged with the synchronisation id. Motion profiles and profiles
 * the hub cannot hold a state for are left out.
 */
export function lightResyncCommands(
  state: Pick<LightsAndServoSnapshot, "auxState" | "lightSettings">,
  boundProfile: LightsAndServoInputs["boundProfile"],
  syncId: string,
): ProfileCommand[] {
  const commands: ProfileCommand[] = [];
  for (const light of LightTable) {
    const on = state.auxState[light.id];
    const at = boundProfile(lightControlId(light, state.lightSettings[light.id]));
    const off = boundProfile(lightOffControlId(light));
    const chosen = on ? at : (off ?? at);
    if (chosen === null || !isResyncableProfile(chosen)) continue;
    commands.push({ profile_id: chosen.id, enabled: on || off !== null, sync_id: syncId });
  }
  return commands;
}

function initialSnapshot(settings: ControlSettings): LightsAndServoSnapshot {
  return {
    servoPosition: settings.servoPosition,
    servoAngle: settings.servoAngle,
    auxState: { ...settings.auxState },
    lightSettings: { ...settings.lightSettings },
  };
}

/** The lights and the servo of one control screen; `useLightsAndServo` puts them on it. */
export class LightsAndServoController extends SnapshotStore<LightsAndServoSnapshot> {
  private inputs: LightsAndServoInputs = {
    canControl: false,
    boundProfile: () => null,
    hardwareProfiles: [],
  };

  constructor(
    private readonly socketRef: LinkRef<LinkSocket | null>,
    private readonly sounds: Pick<ControlSounds, "playClick">,
    settings: ControlSettings,
  ) {
    super(initialSnapshot(settings));
  }

  setInputs(inputs: LightsAndServoInputs): void {
    this.inputs = inputs;
  }

  private get socket(): LinkSocket | null {
    return this.socketRef.current;
  }

  private change(next: Partial<LightsAndServoSnapshot>): void {
    this.publish({ ...this.getSnapshot(), ...next });
  }

  readonly toggleLight = (id: LightId): void => {
    if (!this.inputs.canControl) return;
    const light = lightEntry(id);
    const { auxState, lightSettings } = this.getSnapshot();
    const on = auxState[id];
    let command: ProfileCommand | null;
    if (on) {
      command = lightOffCommand(light, lightSettings[id], this.inputs.boundProfile);
    } else {
      const profile = this.inputs.boundProfile(lightControlId(light, lightSettings[id]));
      command = profile === null ? null : { profile_id: profile.id, enabled: true };
    }
    if (command === null || !sendIfPassing(this.socket, command)) return;
    this.sounds.playClick();
    this.change({ auxState: { ...auxState, [id]: !on } });
  };

  readonly selectLightSetting = (id: LightId, setting: LightSetting): void => {
    if (!this.inputs.canControl) return;
    const light = lightEntry(id);
    if (!light.settings.includes(setting)) return;
    const { auxState, lightSettings } = this.getSnapshot();
    if (lightSettings[id] === setting) return;
    if (auxState[id]) {
      // A lit light moves to the new level's profile; the old one is not
      // switched off first, so the light never goes dark in between.
      const profile = this.inputs.boundProfile(lightControlId(light, setting));
      if (profile === null) return;
      if (!sendIfPassing(this.socket, { profile_id: profile.id, enabled: true })) return;
    }
    this.sounds.playClick();
    this.change({ lightSettings: { ...lightSettings, [id]: setting } });
  };

  /** Marks every light off without sending anything; the stand-by step sends the commands. */
  readonly switchAllLightsOff = (): void => {
    const { auxState } = this.getSnapshot();
    if (LightTable.every((light) => !auxState[light.id])) return;
    this.change({
      auxState: { headlight1: false, headlight2: false, auxlight1: false, auxlight2: false },
    });
  };

  /** Stand-by: every light marked off, and each one's off command sent in table order. */
  standbyLightsOff(): void {
    this.switchAllLightsOff();
    const { lightSettings } = this.getSnapshot();
    for (const light of LightTable) {
      const command = lightOffCommand(light, lightSettings[light.id], this.inputs.boundProfile);
      if (command !== null) {
        sendProfileCommand(this.socket, command.profile_id, command.enabled === true);
      }
    }
  }

  /** After the hub reloaded its profiles: every light's state again, with the sync id. */
  resendOnSync(syncId: string): void {
    const socket = this.socket;
    if (socket === null || !canEmit(socket, "profile_command")) return;
    for (const command of lightResyncCommands(this.getSnapshot(), this.inputs.boundProfile, syncId))
      socket.emit("profile_command", command);
  }

  readonly sendServoAngle = (profileId: string, angle: number): void => {
    if (!this.inputs.canControl) return;
    const holding = this.inputs.hardwareProfiles.some(
      (profile) => profile.id === profileId && servoAngleEligible(profile),
    );
    if (!holding || this.socket?.connected !== true) return;
    const value = clampSetting(angle, 0, 180, this.getSnapshot().servoAngle);
    this.change({ servoAngle: value });
    sendProfileCommand(this.socket, profileId, true, value);
  };

  readonly selectServoPosition = (position: ServoPosition): void => {
    if (!this.inputs.canControl) return;
    const profile = this.inputs.boundProfile(`servo.position_${position}`);
    if (profile === null) return;
    // The position command carries the profile alone: the profile itself
    // holds the angle it moves to.
    if (!sendIfPassing(this.socket, { profile_id: profile.id })) return;
    this.sounds.playClick();
    this.change({ servoPosition: position });
  };
}
