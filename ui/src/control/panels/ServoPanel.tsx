import "./panels.css";
import type { HardwareProfile, ProfileBindings } from "../../link";
import { servoAngleEligible } from "../controlSetup";
import type { ServoPosition, ServoWidget } from "../types";
import type { LightsAndServoState } from "../useLightsAndServo";
import { PanelSlider } from "./PanelSlider";

export interface ServoPanelProps {
  kind: ServoWidget;
  canControl: boolean;
  servoPosition: ServoPosition;
  servoAngle: number;
  profileBindings: ProfileBindings;
  hardwareProfiles: readonly HardwareProfile[];
  selectServoPosition: LightsAndServoState["selectServoPosition"];
  sendServoAngle: LightsAndServoState["sendServoAngle"];
}

/** What the angle slider drives: the bound profile and whether it can hold an angle. */
export function servoSliderState(
  bindings: ProfileBindings,
  profiles: readonly HardwareProfile[],
): { profileId: string | null; eligible: boolean } {
  const bound = bindings["servo.angle"];
  const profileId = bound === undefined || bound === "" ? null : bound;
  const profile = profiles.find((candidate) => candidate.id === profileId);
  return { profileId, eligible: profile !== undefined && servoAngleEligible(profile) };
}

/** The servo panel: the two-position rocker or the angle slider, as the setup chooses. */
export function ServoPanel(props: ServoPanelProps) {
  if (props.kind === "native") {
    return (
      <div className="rc-servo-section">
        <div
          className={`rc-servo-rocker is-position-${props.servoPosition}`}
          role="group"
          aria-label="Servo skeuomorphic rocker switch"
        >
          {([1, 2] as const).map((position) => (
            <button
              key={position}
              type="button"
              className={`rc-servo-paddle is-${position === 1 ? "upper" : "lower"}`}
              aria-label={`Servo Position ${position}`}
              aria-pressed={props.servoPosition === position}
              disabled={!props.canControl}
              onClick={() => props.selectServoPosition(position)}
            >
              0{position}
            </button>
          ))}
        </div>
      </div>
    );
  }
  const { profileId, eligible } = servoSliderState(props.profileBindings, props.hardwareProfiles);
  const usable = props.canControl && eligible;
  const angle = Math.round(props.servoAngle);
  return (
    <div className="rc-servo-section is-slider">
      <span className="rc-servo-caption">SERVO</span>
      <span className="rc-servo-angle">{String(angle).padStart(3, "0")}°</span>
      <PanelSlider
        id="rc-servo-angle"
        className="rc-servo-slider"
        label="Servo angle in degrees"
        title={usable ? "Servo angle" : "Assign a hold-mode servo profile in Quorvane Setup"}
        min={0}
        max={180}
        step={1}
        value={angle}
        disabled={!usable}
        onChange={(value) => {
          if (profileId !== null) props.sendServoAngle(profileId, value);
        }}
      />
      <span className="rc-servo-scale" aria-hidden="true">
        <span>0°</span>
        <span>180°</span>
      </span>
      {!usable && (
        <span className="rc-servo-status">{profileId === null ? "UNBOUND" : "UNAVAILABLE"}</span>
      )}
    </div>
  );
}
