import type { Deployment } from "./types";

declare global {
  /** Replaced by the build with the deployment profile; read it through `deployment`. */
  const __QUORVANE_DEPLOYMENT__: Deployment;
}
