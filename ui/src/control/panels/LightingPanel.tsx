import "./panels.css";
import { soundService } from "../../foundation/sound";
import { LightTable } from "../tables";
import type { AuxState, LightId, LightSetting, LightSettings } from "../types";
import type { LightsAndServoState } from "../useLightsAndServo";

export interface LightingPanelProps {
  canControl: boolean;
  isFeedPaused: boolean;
  auxState: AuxState;
  lightSettings: LightSettings;
  toggleLight: LightsAndServoState["toggleLight"];
  selectLightSetting: LightsAndServoState["selectLightSetting"];
}

const hover = {
  onMouseEnter: () => soundService.playHover(),
  onMouseLeave: () => soundService.playUnhover(),
};

function isHeadlight(id: LightId): boolean {
  return id === "headlight1" || id === "headlight2";
}

/** The lighting panel: two headlights with power selectors, two light strips with positions. */
export function LightingPanel(props: LightingPanelProps) {
  const disabled = !props.canControl || props.isFeedPaused;
  return (
    <div className="rc-lighting-section">
      {LightTable.map((light) => {
        const on = props.auxState[light.id];
        const current: LightSetting = props.lightSettings[light.id];
        const headlight = isHeadlight(light.id);
        const settingOrder = headlight ? [...light.settings].reverse() : light.settings;
        return (
          <div
            key={light.id}
            className={`rc-light${headlight ? ` is-headlight is-${light.id === "headlight1" ? "low" : "high"}` : " is-strip"}${on ? " is-on" : ""}`}
          >
            <button
              type="button"
              role="switch"
              className="rc-light-switch"
              aria-checked={on}
              aria-label={headlight ? `${light.label} headlight` : light.label}
              disabled={disabled}
              onClick={() => props.toggleLight(light.id)}
              {...hover}
            >
              {headlight ? (
                <span className="rc-light-lens" aria-hidden="true" />
              ) : (
                <>
                  <span className="rc-light-name">{light.label}</span>
                  <span className="rc-light-state">{on ? "ON" : "OFF"}</span>
                  <span className="rc-light-status" aria-hidden="true" />
                </>
              )}
              {headlight && <span className="rc-light-name">{light.label}</span>}
            </button>
            <div
              className="rc-light-selector"
              role="group"
              aria-label={`${light.label} ${headlight ? "power" : "position"}`}
            >
              {settingOrder.map((setting) => (
                <button
                  key={setting}
                  type="button"
                  className={`rc-light-setting${setting === current ? " is-current" : ""}`}
                  aria-label={headlight ? `${setting} percent` : `Position ${setting}`}
                  aria-pressed={setting === current}
                  disabled={disabled}
                  onClick={() => props.selectLightSetting(light.id, setting)}
                  {...hover}
                >
                  {setting}
                </button>
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}
