export { SiteMap } from "./SiteMap";
export { robotMarkers, siteBuildings, siteDistricts, siteRoads, statusLabels } from "./siteData";
export { searchSite, zoomStep, structureOutline } from "./view";
export type * from "./types";
