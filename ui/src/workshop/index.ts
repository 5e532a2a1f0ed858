export { UpgradeWorkshop } from "./UpgradeWorkshop";
export {
  chassisPlatforms,
  galleryPlatforms,
  installedConfigurations,
  partCategories,
  workshopCatalog,
  workshopProducts,
} from "./catalog";
export {
  formatAtelierTime,
  formatEuro,
  isPlatformCompatible,
  isProductOffered,
  quoteWorkOrder,
  workOrderReducer,
  workshopProfile,
} from "./workOrder";
export type * from "./types";
