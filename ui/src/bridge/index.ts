export { errorText, invoke, NOT_IN_SHELL } from "./invoke";
export { listen } from "./listen";
export { inShell } from "./transport";
export type { Unlisten } from "./types";
