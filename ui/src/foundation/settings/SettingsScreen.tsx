import {
  ArrowLeft,
  Cpu,
  Headphones,
  Laptop,
  Mic,
  Music,
  ShieldAlert,
  SlidersHorizontal,
  Volume2,
} from "lucide-react";
import { useRef, type KeyboardEvent } from "react";
import type { SettingsScreenProps } from "../screenProps";
import { soundService } from "../sound";
import { useSteppedAnimations } from "../steppedAnimation";
import { AudioChannel } from "./AudioChannel";
import { diagnosticsRows } from "./diagnostics";
import { microphoneChoice, microphoneOptions } from "./microphones";
import { SettingsSwitch } from "./SettingsSwitch";
import { UpdatePanel } from "./UpdatePanel";
import { useAudioInputs } from "./useAudioInputs";

// The keys that move a range input; releasing one after a change of the
// effects level plays a click at the new level, as releasing the pointer does.
const levelKeys = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End"]);

const iconProps = { size: 18, strokeWidth: 1.7, "aria-hidden": true } as const;

/**
 * Screen 4: the system settings. Every change goes to the root at once, which
 * stores the record; the audio controls also set the sound service directly
 * so that a change is heard while the control is still being moved. Escape
 * is the root's: it returns to the menu.
 */
export function SettingsScreen({
  onBack,
  authToken,
  profile,
  hubUrl,
  onHubUrlChange,
  musicEnabled,
  onMusicEnabledChange,
  musicVolume,
  onMusicVolumeChange,
  sfxEnabled,
  onSfxEnabledChange,
  sfxVolume,
  onSfxVolumeChange,
  desktopMicrophoneId,
  desktopMicrophoneLabel,
  onDesktopMicrophoneChange,
  crtOverlay,
  onCrtOverlayChange,
  updatePanel: Panel = UpdatePanel,
}: SettingsScreenProps) {
  const devices = useAudioInputs();
  // The dot breathes in four steps of 550 ms, moved by a timer between them.
  const storageDot = useRef<HTMLSpanElement>(null);
  useSteppedAnimations(storageDot, 550);
  const options = microphoneOptions(devices, desktopMicrophoneId, desktopMicrophoneLabel);

  const changeMusic = (on: boolean) => {
    soundService.musicEnabled = on;
    onMusicEnabledChange(on);
    soundService.playClick();
  };

  // The click is heard in both directions: the last one before the effects
  // go quiet, the first one after they come back.
  const changeEffects = (on: boolean) => {
    if (!on) soundService.playClick();
    soundService.sfxEnabled = on;
    onSfxEnabledChange(on);
    if (on) soundService.playClick();
  };

  const effectsKeyUp = (event: KeyboardEvent<HTMLInputElement>) => {
    if (levelKeys.has(event.key)) soundService.playClick();
  };

  return (
    <div className="settings-screen">
      <div className="settings-backdrop" aria-hidden="true" />
      <div className="settings-content">
        <header className="settings-header">
          <button
            type="button"
            className="settings-back"
            aria-label="Return to the Quorvane main menu"
            onMouseEnter={() => soundService.playHover()}
            onMouseLeave={() => soundService.playUnhover()}
            onClick={() => {
              soundService.playClick();
              onBack();
            }}
          >
            <ArrowLeft {...iconProps} />
            <span className="settings-back-text">BACK</span>
          </button>
          <div className="settings-title-block">
            <p className="settings-kicker">QUORVANE / SYS-04</p>
            <h1 className="settings-title">SYSTEM SETTINGS</h1>
            <p className="settings-title-line">Operator interface and audio routing</p>
          </div>
          <div
            className="settings-storage-badge"
            role="note"
            aria-label="Settings use local device storage"
          >
            <span ref={storageDot} className="settings-storage-dot" aria-hidden="true" />
            <span className="settings-storage-text">
              LOCAL PROFILE <strong>DEVICE STORAGE</strong>
            </span>
          </div>
        </header>

        <div className="settings-grid">
          <div className="settings-main">
            <section
              className="settings-module audio-module"
              aria-labelledby="audio-settings-title"
            >
              <div className="settings-module-head">
                <span className="settings-module-icon" aria-hidden="true">
                  <SlidersHorizontal {...iconProps} />
                </span>
                <div className="settings-module-titles">
                  <p className="settings-module-caption">MODULE 01</p>
                  <h2 id="audio-settings-title" className="settings-module-title">
                    AUDIO SYSTEM
                  </h2>
                  <p className="settings-module-subtitle">Independent output channels</p>
                </div>
                <span className="settings-module-badge">02 CHANNELS</span>
              </div>

              <div className="audio-channels">
                <AudioChannel
                  tone="music"
                  icon={<Music {...iconProps} />}
                  code="CH-01 / AMBIENCE"
                  name="MUSIC"
                  description="Background soundtrack and menu atmosphere."
                  enabled={musicEnabled}
                  switchLabel="Enable background music"
                  onEnabledChange={changeMusic}
                  level={{
                    id: "music-volume",
                    name: "Music volume",
                    value: musicVolume,
                    onChange: (level) => {
                      soundService.musicVolume = level / 100;
                      onMusicVolumeChange(level);
                    },
                  }}
                />
                <AudioChannel
                  tone="effects"
                  icon={<Volume2 {...iconProps} />}
                  code="CH-02 / FEEDBACK"
                  name="SOUND EFFECTS"
                  description="Interface clicks, warnings and system cues."
                  enabled={sfxEnabled}
                  switchLabel="Enable interface sound effects"
                  onEnabledChange={changeEffects}
                  level={{
                    id: "sfx-volume",
                    name: "Sound effects volume",
                    value: sfxVolume,
                    onChange: (level) => {
                      soundService.sfxVolume = level / 100;
                      onSfxVolumeChange(level);
                    },
                    // A sample of the new level once the operator lets go,
                    // rather than a burst of clicks while dragging.
                    onPointerUp: () => soundService.playClick(),
                    onKeyUp: effectsKeyUp,
                  }}
                />
              </div>

              <p className="audio-footer">
                <Headphones {...iconProps} size={15} />
                Changes are applied to the active audio bus immediately.
              </p>

              <div className="audio-microphone">
                <div className="audio-microphone-head">
                  <span className="audio-microphone-icon" aria-hidden="true">
                    <Mic {...iconProps} />
                  </span>
                  <div>
                    <h3 className="audio-microphone-title">YOUR MICROPHONE</h3>
                    <p className="audio-microphone-subtitle">
                      Desktop input for future push-to-talk
                    </p>
                  </div>
                </div>
                <label className="settings-field-label" htmlFor="desktop-microphone-select">
                  INPUT DEVICE
                </label>
                <select
                  id="desktop-microphone-select"
                  className="audio-microphone-select"
                  value={desktopMicrophoneId}
                  onChange={(event) => {
                    const choice = microphoneChoice(event.target.value, devices);
                    onDesktopMicrophoneChange(choice.id, choice.label);
                  }}
                >
                  {options.map((option) => (
                    <option key={option.value} value={option.value}>
                      {option.text}
                    </option>
                  ))}
                </select>
                <p className="audio-microphone-note">
                  Selection is saved locally. Push-to-talk is not active yet.
                </p>
              </div>
            </section>
          </div>

          <div className="settings-side">
            <section
              className="settings-module settings-side-module"
              aria-labelledby="connection-settings-title"
            >
              <div className="settings-side-heading">
                <Laptop {...iconProps} size={17} />
                <p className="settings-module-caption">MODULE 02</p>
                <h2 id="connection-settings-title" className="settings-side-title">
                  CONNECTION
                </h2>
              </div>
              <label className="settings-field-label" htmlFor="control-hub-url">
                CONTROL HUB URL
              </label>
              <div className="settings-hub-field">
                <input
                  id="control-hub-url"
                  className="settings-hub-input"
                  type="text"
                  value={hubUrl}
                  spellCheck={false}
                  autoCapitalize="off"
                  autoCorrect="off"
                  aria-describedby="control-hub-hint"
                  // Stored as typed; the robot link decides what it may connect to.
                  onChange={(event) => onHubUrlChange(event.target.value)}
                />
                <span className="settings-hub-dot" aria-hidden="true" />
              </div>
              <p id="control-hub-hint" className="settings-hint">
                WebSocket API endpoint used for command forwarding and status reporting.
              </p>
            </section>

            <section
              className="settings-module settings-side-module"
              aria-labelledby="display-settings-title"
            >
              <div className="settings-side-heading">
                <Cpu {...iconProps} size={17} />
                <p className="settings-module-caption">MODULE 03</p>
                <h2 id="display-settings-title" className="settings-side-title">
                  DISPLAY
                </h2>
              </div>
              <div className="settings-display-row">
                <div>
                  <p className="settings-display-name">CRT SCANLINES</p>
                  <p className="settings-display-description">Camera raster simulation</p>
                </div>
                <SettingsSwitch
                  compact
                  label="Enable camera CRT scanline overlay"
                  checked={crtOverlay}
                  onChange={(on) => {
                    soundService.playClick();
                    onCrtOverlayChange(on);
                  }}
                />
              </div>
            </section>

            <Panel authToken={authToken} profile={profile} />

            <section
              className="settings-module settings-side-module settings-diagnostics"
              aria-labelledby="diagnostics-title"
            >
              <div className="settings-side-heading">
                <ShieldAlert {...iconProps} size={17} />
                <p className="settings-module-caption">DIAGNOSTICS</p>
                <h2 id="diagnostics-title" className="settings-side-title">
                  INTERFACES
                </h2>
              </div>
              <dl className="settings-diagnostics-list">
                {diagnosticsRows.map((row) => (
                  <div key={row.label} className="settings-diagnostics-row">
                    <dt>{row.label}</dt>
                    <dd>{row.value}</dd>
                  </div>
                ))}
              </dl>
            </section>
          </div>
        </div>
      </div>
    </div>
  );
}
