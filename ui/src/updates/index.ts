export { StandbyGate, type StandbyGateSources } from "./standbyGate";
export type * from "./types";
export { UpdatePanel } from "./UpdatePanel";
export {
  UpdateTexts,
  applyDownloadEvent,
  isBusy,
  judgeStandby,
  standbyLine,
  statusLine,
} from "./updateModel";
