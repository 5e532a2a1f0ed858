export { alawToLinear, decodeAlaw, encodeAlaw, linearToAlaw } from "./alaw";
export { installRtcAdapter } from "./install";
export { createPeerConnectionClass, createReceiverCapabilities } from "./peerConnection";
export type { AudioSink, AudioSource, MediaSinks, NativeRtc, VideoSink } from "./types";
export { notePictureReader, shownSurface } from "./videoSurface";
