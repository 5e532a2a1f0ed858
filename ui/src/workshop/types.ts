// The workshop's records: the local parts catalogue, the robots' installed
// hardware and the work order the operator builds on the screen.

export type PartCategoryId =
  "chassis" | "motors" | "headlights" | "camera" | "battery" | "antenna" | "microphone" | "speaker";

export type PartIconName =
  "box" | "gauge" | "lightbulb" | "camera" | "battery-charging" | "radio" | "mic" | "volume-2";

export interface PartCategory {
  id: PartCategoryId;
  label: string;
  icon: PartIconName;
  description: string;
}

export type PlatformId = "park-01" | "park-02" | "park-03" | "custom";

export interface ChassisPlatform {
  id: PlatformId;
  code: string;
  name: string;
  classLabel: string;
  description: string;
  parkPlatform: boolean;
  payloadLabel: string;
  hardpointsLabel: string;
  supportedCategories: readonly PartCategoryId[];
  imageUrl: string | null;
}

export interface ProductSpec {
  label: string;
  value: string;
  tone?: "positive" | "warning";
}

export interface WorkshopProduct {
  id: string;
  categoryId: PartCategoryId;
  sku: string;
  name: string;
  description: string;
  /** Euro cents. */
  priceMinor: number;
  warrantyMonths: number;
  installMinutes: number;
  compatibility: "universal" | readonly PlatformId[];
  visualAccent: string;
  imageUrl?: string;
  specs: readonly ProductSpec[];
}

/** A part as the robot's own records name it, which need not be the catalogue's name. */
export interface InstalledPart {
  productId: string;
  sku: string;
  label: string;
  detail: string;
}

export interface InstalledConfiguration {
  tessirodId: string;
  platformId: PlatformId;
  customBuild: boolean;
  installedByCategory: Partial<Record<PartCategoryId, InstalledPart>>;
  /** When present, only these products are offered to the robot. */
  compatibleProductIds?: readonly string[];
  /** The robot's own picture, for custom builds. */
  imageUrl?: string;
}

export type OrderStatus = "editing" | "requested";

export interface WorkOrder {
  categoryId: PartCategoryId;
  selectedByCategory: Partial<Record<PartCategoryId, string>>;
  orderStatus: OrderStatus;
  notice: string | null;
}

export type WorkOrderAction =
  | { type: "SELECT_CATEGORY"; categoryId: PartCategoryId }
  | { type: "SELECT_PRODUCT"; product: WorkshopProduct }
  | { type: "CLEAR_CATEGORY"; categoryId: PartCategoryId }
  | { type: "CLEAR_BUILD" }
  | { type: "REQUEST_ORDER" }
  | { type: "CLEAR_NOTICE" };
