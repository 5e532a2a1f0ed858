import type { CSSProperties } from "react";
import { soundService } from "../../foundation/sound";

export interface PanelSliderProps {
  id?: string;
  label: string;
  title?: string;
  min: number;
  max: number;
  step: number;
  value: number;
  disabled: boolean;
  onChange: (value: number) => void;
  className?: string;
}

/**
 * A range slider of the control desk. Its fill shows the value's share of
 * the range; letting go of it clicks and hands the focus back, so that the
 * keyboard drives again.
 */
export function PanelSlider(props: PanelSliderProps) {
  const share = (props.value - props.min) / (props.max - props.min);
  return (
    <input
      type="range"
      id={props.id}
      className={`rc-slider${props.className === undefined ? "" : ` ${props.className}`}`}
      aria-label={props.label}
      title={props.title}
      min={props.min}
      max={props.max}
      step={props.step}
      value={props.value}
      disabled={props.disabled}
      style={{ "--rc-slider-fill": `${Math.round(share * 1000) / 10}%` } as CSSProperties}
      onChange={(event) => props.onChange(Number(event.currentTarget.value))}
      onPointerUp={(event) => {
        soundService.playClick();
        event.currentTarget.blur();
      }}
    />
  );
}
