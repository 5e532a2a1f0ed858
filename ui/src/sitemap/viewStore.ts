// The map's view for the page's life: leaving the map and coming back shows
// it as it was left. It is module state on purpose; a reload starts afresh.

import type { SiteMapView } from "./types";
import { initialView } from "./view";

let stored: SiteMapView = initialView();

export const readStoredView = (): SiteMapView => stored;

export function storeView(view: SiteMapView): void {
  stored = view;
}
