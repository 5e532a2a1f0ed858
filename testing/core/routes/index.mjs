// Every route module of the core stand-in, registered in one place.

import { accountRoutes } from "./account.mjs";
import { healthRoutes } from "./health.mjs";
import { rentalRoutes } from "./rentals.mjs";

const modules = [healthRoutes, accountRoutes];
modules.push(rentalRoutes);

export function registerRoutes(router, state) {
  for (const register of modules) register(router, state);
}
