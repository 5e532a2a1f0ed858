// Every route module of the core stand-in, registered in one place.

import { healthRoutes } from "./health.mjs";

const modules = [healthRoutes];

export function registerRoutes(router, state) {
  for (const register of modules) register(router, state);
}
