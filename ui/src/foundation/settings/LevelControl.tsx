import type { CSSProperties, KeyboardEvent, PointerEvent } from "react";
import { clampLevel } from "./level";

export interface LevelControlProps {
  /** The range input's id. */
  id: string;
  /** The range input's accessible name. */
  name: string;
  /** The stored level in per cent. */
  value: number;
  /** Receives the slider's new level, already clamped. */
  onChange: (level: number) => void;
  onPointerUp?: (event: PointerEvent<HTMLInputElement>) => void;
  onKeyUp?: (event: KeyboardEvent<HTMLInputElement>) => void;
}

/** The output level of one audio channel: its value in per cent and a slider from 0 to 100. */
export function LevelControl({
  id,
  name,
  value,
  onChange,
  onPointerUp,
  onKeyUp,
}: LevelControlProps) {
  const level = clampLevel(value);
  // The track is filled with the channel's colour up to the level.
  const fill = { "--audio-level": `${level}%` } as CSSProperties;
  return (
    <div className="audio-level">
      <div className="audio-level-head">
        <label className="audio-level-label" htmlFor={id}>
          OUTPUT LEVEL
        </label>
        <span className="audio-level-value">
          {level}
          <small>%</small>
        </span>
      </div>
      <input
        id={id}
        className="audio-level-range"
        type="range"
        min={0}
        max={100}
        step={1}
        value={level}
        aria-label={name}
        aria-valuetext={`${level} percent`}
        style={fill}
        onChange={(event) => onChange(clampLevel(Number(event.target.value)))}
        onPointerUp={onPointerUp}
        onKeyUp={onKeyUp}
      />
      <div className="audio-level-scale" aria-hidden="true">
        <span>MIN</span>
        <span>50</span>
        <span>MAX</span>
      </div>
    </div>
  );
}
