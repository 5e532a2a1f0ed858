export {
  P4AvSession,
  maxBufferedCandidates,
  playbackDelayMs,
  playbackRetryMs,
} from "./p4AvSession";
export { pagePlatform } from "./platform";
export {
  avEvents,
  avProfiles,
  avProtocol,
  avStatus,
  chooseProfile,
  defaultProfile,
  defaultVolume,
  isUsableAudio,
  p4AvDefaults,
  supportedProfiles,
  type CloseReason,
} from "./protocol";
export { NATIVE_VIDEO_BOX_ATTRIBUTE } from "./rtcAdapter/videoSurface";
export { mungeVideoSdp } from "./sdp";
export { SpeakerOutput } from "./speakerOutput";
export { SpeakerVolume, volumeAckMs, volumeDebounceMs, type VolumeHost } from "./speakerVolume";
export {
  currentChannelLabel,
  currentSilenceMs,
  openTelemetryChannels,
  pageChannelLabel,
  readFloat32Le,
} from "./telemetryChannels";
export type * from "./types";
export {
  ControlMedia,
  initialMediaView,
  streamRateLifetimeMs,
  type ControlMediaOptions,
  type ControlMediaView,
  type MediaSettings,
} from "./controlMedia";
export {
  JpegFramePipeline,
  frameBlob,
  maxFrameBytes,
  maxFrameSide,
  type DecodedFrame,
  type FrameDecoder,
} from "./jpegFrames";
export { isP4Board, readMediaBoard, writeMediaBoard, type MediaBoard } from "./mediaBoard";
export { mediaStatusText } from "./mediaStatus";
export { isSpeakerSound, speakerSounds, type SpeakerSound } from "./speakerSounds";
export {
  SpeakerSoundsDialog,
  useSoundDialogKeys,
  type SpeakerSoundsDialogProps,
} from "./SpeakerSoundsDialog";
export { bezelAspect, bezelSize, useBezelFit } from "./bezel";
