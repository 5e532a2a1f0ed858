import "./panels.css";
import { ArrowDown, ArrowLeft, ArrowRight, ArrowUp } from "lucide-react";
import type { PointerEvent as ReactPointerEvent } from "react";
import type { DriveControlState } from "../useDriveControl";
import type { Direction } from "../types";
import { PanelSlider } from "./PanelSlider";

export type DrivePanelProps = Pick<
  DriveControlState,
  | "activeDirections"
  | "isBraking"
  | "drivePower"
  | "maneuverPower"
  | "pointerStart"
  | "pointerStop"
  | "brakePointerStart"
  | "brakePointerStop"
  | "brakeKeyboardActivate"
  | "brakeKeyStart"
  | "brakeKeyStop"
  | "changeDrivePower"
  | "changeManeuverPower"
> & { canControl: boolean };

const padKeys: readonly { direction: Direction; icon: typeof ArrowUp }[] = [
  { direction: "Up", icon: ArrowUp },
  { direction: "Left", icon: ArrowLeft },
  { direction: "Down", icon: ArrowDown },
  { direction: "Right", icon: ArrowRight },
];

const noMenu = (event: { preventDefault(): void }) => event.preventDefault();

/** The drive panel: the direction pad, the brake and the two power sliders. */
export function DrivePanel(props: DrivePanelProps) {
  const { canControl } = props;
  const stop = (direction: Direction) => (event: ReactPointerEvent<HTMLButtonElement>) =>
    props.pointerStop(event, direction);
  return (
    <div className="rc-drive-section">
      <div className="rc-drive-pad" role="group" aria-label="Drive directional controls">
        {padKeys.map(({ direction, icon: Icon }) => {
          const active = props.activeDirections.has(direction);
          return (
            <button
              key={direction}
              type="button"
              className={`rc-drive-key is-${direction.toLowerCase()}${active ? " is-active" : ""}`}
              aria-label={`Move ${direction.toLowerCase()}`}
              aria-pressed={active}
              disabled={!canControl}
              onPointerDown={(event) => props.pointerStart(event, direction)}
              onPointerUp={stop(direction)}
              onPointerCancel={stop(direction)}
              onPointerLeave={stop(direction)}
              onLostPointerCapture={stop(direction)}
              onContextMenu={noMenu}
            >
              <Icon size={18} aria-hidden />
              <span className="rc-drive-key-light" aria-hidden="true" />
            </button>
          );
        })}
      </div>
      <button
        type="button"
        className={`rc-brake-key${props.isBraking ? " is-active" : ""}`}
        aria-label="Brake and stop all movement"
        aria-keyshortcuts="Space"
        aria-pressed={props.isBraking}
        disabled={!canControl}
        onPointerDown={props.brakePointerStart}
        onPointerUp={props.brakePointerStop}
        onPointerCancel={props.brakePointerStop}
        onPointerLeave={props.brakePointerStop}
        onLostPointerCapture={props.brakePointerStop}
        onClick={props.brakeKeyboardActivate}
        onKeyDown={props.brakeKeyStart}
        onKeyUp={props.brakeKeyStop}
        onContextMenu={noMenu}
      >
        <span className="rc-brake-lamp" aria-hidden="true" />
        BRAKE
        <span className="rc-brake-lamp" aria-hidden="true" />
      </button>
      <div className="rc-drive-sliders">
        {(
          [
            [
              "FWD",
              "rc-drive-power",
              "Forward drive power",
              props.drivePower,
              props.changeDrivePower,
            ],
            [
              "TURN",
              "rc-maneuver-power",
              "Turning and reverse drive power",
              props.maneuverPower,
              props.changeManeuverPower,
            ],
          ] as const
        ).map(([caption, id, label, value, change]) => (
          <label key={id} className="rc-drive-slider">
            <span className="rc-drive-slider-caption">{caption}</span>
            <PanelSlider
              id={id}
              label={label}
              min={20}
              max={100}
              step={10}
              value={value}
              disabled={!canControl}
              onChange={change}
            />
            <span className="rc-drive-slider-value">{value}%</span>
          </label>
        ))}
      </div>
    </div>
  );
}
