import type { ReactNode } from "react";
import { soundService } from "../../foundation/sound";

export interface PanelKeyProps {
  title: string;
  subtitle?: string;
  icon: ReactNode;
  lamp: "green" | "red";
  lit: boolean;
  label: string;
  disabled: boolean;
  onClick: () => void;
  className?: string;
  /** The pointer's hint, when the key has one. */
  tooltip?: string;
}

/**
 * A lamp key of the control desk: a plate with two screws, a well with a
 * lit cap and an icon, and a bold title with an optional subtitle.
 */
export function PanelKey(props: PanelKeyProps) {
  const classes = ["rc-panel-key", `is-${props.lamp}`];
  if (props.lit) classes.push("is-lit");
  if (props.className !== undefined) classes.push(props.className);
  return (
    <button
      type="button"
      className={classes.join(" ")}
      aria-label={props.label}
      title={props.tooltip}
      disabled={props.disabled}
      onMouseEnter={() => soundService.playHover()}
      onMouseLeave={() => soundService.playUnhover()}
      onClick={props.onClick}
    >
      <span className="rc-panel-key-screw" aria-hidden="true" />
      <span className="rc-panel-key-well" aria-hidden="true">
        <span className="rc-panel-key-cap">
          <span className="rc-panel-key-light" />
          {props.icon}
        </span>
      </span>
      <span className="rc-panel-key-text">
        <span className="rc-panel-key-title">{props.title}</span>
        {props.subtitle !== undefined && (
          <span className="rc-panel-key-subtitle">{props.subtitle}</span>
        )}
      </span>
      <span className="rc-panel-key-screw" aria-hidden="true" />
    </button>
  );
}
