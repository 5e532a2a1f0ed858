export { errorText, invoke, NOT_IN_SHELL } from "./invoke";
export {
  closeHubSocket,
  listenHubSocket,
  openHubSocket,
  readHubSockets,
  sendHubSocket,
} from "./hubSocket";
export type { HubSocketShellEvent } from "./hubSocket";
export { listen } from "./listen";
export { listenRtc, rtcCommand } from "./rtc";
export type { RtcEvent } from "./rtc";
export { inShell } from "./transport";
export type { ShellMedia, Unlisten } from "./types";
export {
  appVersion,
  checkForUpdate,
  downloadUpdate,
  installUpdate,
  readDownloadEvent,
  restartProgram,
} from "./updater";
export type { DownloadEvent, DownloadedUpdate, UpdateOffer } from "./updater";
