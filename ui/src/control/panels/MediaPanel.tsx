import { Mic, MicOff, Power, Volume2, VolumeX } from "lucide-react";
import type { Ref } from "react";
import type { EventLogEntry } from "../../foundation/types";
import { soundService } from "../../foundation/sound";
import type { P4AvState } from "../../media";
import { VisionKeys, type VisionStatus } from "../../recognition";
import { ResolutionOptions } from "../tables";
import type { Resolution } from "../types";
import { PanelKey } from "./PanelKey";
import { PanelSlider } from "./PanelSlider";

export interface MediaPanelProps {
  canControl: boolean;
  targetAvailable: boolean;
  isFeedPaused: boolean;
  /** Show the console display instead of the resolution keys. */
  consoleDisplay: boolean;
  consoleEntry: EventLogEntry;
  resolution: Resolution;
  p4Av: P4AvState;
  p4Hardware: boolean;
  microphoneEnabled: boolean;
  speakerEnabled: boolean;
  speakerVolume: number;
  soundMenuOpen: boolean;
  speakerButtonRef?: Ref<HTMLButtonElement>;
  changeResolution: (value: Resolution) => void;
  toggleMicrophone: () => void;
  toggleSpeaker: () => void;
  changeSpeakerVolume: (value: number) => void;
  toggleStandbyMode: () => void;
  scanAvailable?: boolean;
  scanStatus?: VisionStatus;
  scanHeld?: boolean;
  scan?: () => void;
  clearScan?: () => void;
}

const noop = () => {};

const hover = {
  onMouseEnter: () => soundService.playHover(),
  onMouseLeave: () => soundService.playUnhover(),
};

/** The pixel dots of a resolution key: 1, 4 or 9. */
const dotCount: Readonly<Record<Resolution, number>> = { 5: 1, 7: 4, 8: 9 };

/**
 * The media panel: the console display or the resolution keys, the robot's
 * audio row, the vision keys and the stand-by key.
 */
export function MediaPanel({ speakerButtonRef, ...props }: MediaPanelProps) {
  const { canControl } = props;
  const audioAvailable = props.p4Av.available || props.p4Hardware;
  const micOn = audioAvailable && props.microphoneEnabled;
  const speakerOn = audioAvailable && props.speakerEnabled;
  const speakerDisabled = !canControl || !audioAvailable || !props.p4Av.speakerReady;
  return (
    <div className="rc-optics-section">
      {props.consoleDisplay ? (
        <p
          className="rc-console-display"
          title={`${props.consoleEntry.time}  ${props.consoleEntry.message}`}
        >
          <span className="rc-console-time">{props.consoleEntry.time}</span>
          <span className="rc-console-message">{props.consoleEntry.message}</span>
        </p>
      ) : (
        <div className="rc-resolution-keys" role="group" aria-label="Stream resolution">
          {ResolutionOptions.map((option) => (
            <button
              key={option.value}
              type="button"
              className={`rc-resolution-key${option.value === props.resolution ? " is-current" : ""}`}
              aria-label={`Video resolution ${option.detail}`}
              aria-pressed={option.value === props.resolution}
              disabled={!canControl}
              onClick={() => props.changeResolution(option.value)}
              {...hover}
            >
              <span
                className={`rc-resolution-dots is-${dotCount[option.value]}`}
                aria-hidden="true"
              >
                {Array.from({ length: dotCount[option.value] }, (_, i) => (
                  <span key={i} />
                ))}
              </span>
              {option.label}
            </button>
          ))}
        </div>
      )}
      <div
        className={`rc-audio-row${audioAvailable ? "" : " is-unavailable"}`}
        role="group"
        aria-label={audioAvailable ? "Robot audio" : "Audio controls unavailable on this board"}
      >
        <button
          type="button"
          className={`rc-audio-key${micOn ? " is-on" : ""}`}
          aria-label={
            audioAvailable
              ? `${micOn ? "Mute" : "Enable"} robot microphone`
              : "Robot microphone unavailable on this board"
          }
          aria-pressed={micOn}
          disabled={!canControl || !audioAvailable || !props.p4Av.robotAudio}
          onClick={props.toggleMicrophone}
          {...hover}
        >
          {micOn ? <Mic size={14} aria-hidden /> : <MicOff size={14} aria-hidden />}
          MIC
        </button>
        <button
          ref={speakerButtonRef}
          type="button"
          className={`rc-audio-key${speakerOn ? " is-on" : ""}`}
          aria-label={
            audioAvailable ? "Open robot speaker sounds" : "Robot speaker unavailable on this board"
          }
          aria-haspopup="dialog"
          aria-expanded={props.soundMenuOpen}
          disabled={speakerDisabled}
          onClick={props.toggleSpeaker}
          {...hover}
        >
          {speakerOn ? <Volume2 size={14} aria-hidden /> : <VolumeX size={14} aria-hidden />}
          SPEAKER
        </button>
        <PanelSlider
          className="rc-speaker-volume"
          label="Speaker volume"
          min={0}
          max={100}
          step={1}
          value={props.speakerVolume}
          disabled={speakerDisabled}
          onChange={props.changeSpeakerVolume}
        />
        <span className="rc-speaker-volume-value">
          {audioAvailable && props.p4Av.volume !== null ? `${props.p4Av.volume}%` : "--"}
        </span>
      </div>
      <VisionKeys
        available={props.scanAvailable === true}
        status={props.scanStatus ?? "idle"}
        holding={props.scanHeld === true}
        scan={props.scan ?? noop}
        clear={props.clearScan ?? noop}
      />
      <PanelKey
        className="rc-standby-key"
        title={props.isFeedPaused ? "RESUME SYSTEMS" : "ENTER STANDBY"}
        subtitle={props.isFeedPaused ? "RETURN TO ACTIVE MODE" : undefined}
        icon={<Power size={14} />}
        lamp={props.isFeedPaused ? "green" : "red"}
        lit={props.isFeedPaused}
        label={props.isFeedPaused ? "Resume active systems" : "Enter standby mode"}
        disabled={!props.targetAvailable}
        onClick={props.toggleStandbyMode}
      />
    </div>
  );
}
