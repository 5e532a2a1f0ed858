// Every route module of the core stand-in, registered in one place.

import { accountRoutes } from "./account.mjs";
import { healthRoutes } from "./health.mjs";
import { catalogRoutes } from "./marquelle.mjs";
import { rentalRoutes } from "./rentals.mjs";
import { takeoverRoutes } from "./takeover.mjs";

// The catalogue comes before the account routes: "/v1/marquelle/:id" would
// take "/v1/marquelle/catalog" for a badge id.
const modules = [healthRoutes, catalogRoutes, accountRoutes];
modules.push(rentalRoutes);
modules.push(takeoverRoutes);

export function registerRoutes(router, state) {
  for (const register of modules) register(router, state);
}
