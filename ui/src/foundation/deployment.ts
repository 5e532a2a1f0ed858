import type { Deployment } from "./types";

/**
 * The service addresses of this build. The build fills them in from the same
 * deployment profile that the shell's HTTP allowlist is generated from, and
 * this module is their only reader in the page.
 */
export const deployment: Deployment = Object.freeze({ ...__QUORVANE_DEPLOYMENT__ });
