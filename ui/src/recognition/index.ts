export { MarquelleCard } from "./MarquelleCard";
export { MarquelleOverlay } from "./MarquelleOverlay";
export { VisionKeys } from "./VisionKeys";
export { useMarquelleScan, type MarquelleScan, type VisionLoader } from "./useMarquelleScan";
export type { CatalogItem, Observation, ResultMessage, VisionState, VisionStatus } from "./types";
