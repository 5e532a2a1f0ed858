export interface SettingsSwitchProps {
  /** The switch's name for assistive technology; not shown. */
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** The smaller switch of the side modules. */
  compact?: boolean;
}

/** An on/off switch drawn as a sliding knob over a native checkbox. */
export function SettingsSwitch({ label, checked, onChange, compact = false }: SettingsSwitchProps) {
  return (
    <label className={compact ? "settings-switch is-compact" : "settings-switch"}>
      <input
        type="checkbox"
        role="switch"
        className="settings-switch-input"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span className="settings-switch-track" aria-hidden="true">
        <span className="settings-switch-knob" />
      </span>
      <span className="settings-visually-hidden">{label}</span>
    </label>
  );
}
