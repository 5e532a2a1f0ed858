export {
  CalvornNetwork,
  idleCloseMs,
  requestTimeoutMs,
  scanWindowMs,
  type CalvornSnapshot,
  type CalvornState,
} from "./calvornNetwork";
export { CalvornTerminal } from "./CalvornTerminal";
export { NetworkConsole, type NetworkConsoleProps } from "./NetworkConsole";
export {
  useCalvornNetwork,
  type CalvornNetworkHandle,
  type CalvornNetworkInputs,
} from "./useCalvornNetwork";
export type * from "./types";
