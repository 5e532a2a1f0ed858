export { AudioChannel } from "./AudioChannel";
export type { AudioChannelProps } from "./AudioChannel";
export { diagnosticsRows } from "./diagnostics";
export { LevelControl } from "./LevelControl";
export type { LevelControlProps } from "./LevelControl";
export { clampLevel } from "./level";
export {
  audioInputs,
  microphoneChoice,
  microphoneOptions,
  systemDefaultOption,
  unnamedMicrophoneLabel,
} from "./microphones";
export { SettingsScreen } from "./SettingsScreen";
export { SettingsSwitch } from "./SettingsSwitch";
export type { SettingsSwitchProps } from "./SettingsSwitch";
export type { AudioInputDevice, MediaDeviceLister, MicrophoneOption } from "./types";
export { UpdatePanel } from "./UpdatePanel";
export type { UpdatePanelProps } from "./UpdatePanel";
export { platformMediaDevices, useAudioInputs } from "./useAudioInputs";
