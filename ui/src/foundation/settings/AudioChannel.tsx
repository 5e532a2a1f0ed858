import type { ReactNode } from "react";
import { LevelControl, type LevelControlProps } from "./LevelControl";
import { SettingsSwitch } from "./SettingsSwitch";

export interface AudioChannelProps {
  /** The channel's colour family: cyan for music, green for effects. */
  tone: "music" | "effects";
  icon: ReactNode;
  code: string;
  name: string;
  description: string;
  enabled: boolean;
  switchLabel: string;
  onEnabledChange: (enabled: boolean) => void;
  level: LevelControlProps;
}

/** One output channel of the audio module: its switch, its state and its level. */
export function AudioChannel({
  tone,
  icon,
  code,
  name,
  description,
  enabled,
  switchLabel,
  onEnabledChange,
  level,
}: AudioChannelProps) {
  return (
    <div className={`audio-channel audio-channel-${tone}${enabled ? "" : " is-muted"}`}>
      <div className="audio-channel-icon" aria-hidden="true">
        {icon}
      </div>
      <div className="audio-channel-copy">
        <p className="audio-channel-code">{code}</p>
        <h3 className="audio-channel-name">{name}</h3>
        <p className="audio-channel-description">{description}</p>
      </div>
      <div className="audio-channel-state">
        <span className="audio-channel-state-text">{enabled ? "ACTIVE" : "MUTED"}</span>
        <SettingsSwitch label={switchLabel} checked={enabled} onChange={onEnabledChange} />
      </div>
      <LevelControl {...level} />
    </div>
  );
}
