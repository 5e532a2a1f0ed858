// The work order's rules: which products a robot is offered, the reducer of
// the operator's choices, and the quote derived from them. Kept apart from
// React so that the totals, time and warranty can be tested as tables.

import {
  chassisPlatforms,
  installedConfigurations,
  partCategories,
  workshopProducts,
} from "./catalog";
import type {
  ChassisPlatform,
  InstalledConfiguration,
  PartCategory,
  PartCategoryId,
  WorkOrder,
  WorkOrderAction,
  WorkshopProduct,
} from "./types";
import { twoDigits } from "../foundation/tormvaleTime";

export function isPlatformCompatible(product: WorkshopProduct, platform: ChassisPlatform): boolean {
  if (!platform.supportedCategories.includes(product.categoryId)) return false;
  return product.compatibility === "universal" || product.compatibility.includes(platform.id);
}

export function isProductOffered(
  product: WorkshopProduct,
  platform: ChassisPlatform,
  configuration: InstalledConfiguration,
): boolean {
  if (!isPlatformCompatible(product, platform)) return false;
  const restriction = configuration.compatibleProductIds;
  return restriction === undefined || restriction.includes(product.id);
}

/** Euro cents as "€" and the amount with exactly two decimals. */
export function formatEuro(cents: number): string {
  return `€${(cents / 100).toFixed(2)}`;
}

/** Minutes as "HHH MMM", e.g. "03H 45M". */
export function formatAtelierTime(minutes: number): string {
  return `${twoDigits(Math.floor(minutes / 60))}H ${twoDigits(minutes % 60)}M`;
}

export const initialWorkOrder = (): WorkOrder => ({
  categoryId: "chassis",
  selectedByCategory: {},
  orderStatus: "editing",
  notice: null,
});

function withoutCategory(
  selected: WorkOrder["selectedByCategory"],
  categoryId: PartCategoryId,
): WorkOrder["selectedByCategory"] {
  const next = { ...selected };
  delete next[categoryId];
  return next;
}

export function workOrderReducer(order: WorkOrder, action: WorkOrderAction): WorkOrder {
  // Every action clears the notice; every change of the order itself, even
  // one that only shows another category, returns it to editing.
  const edited = { ...order, notice: null, orderStatus: "editing" as const };
  switch (action.type) {
    case "SELECT_CATEGORY":
      return { ...edited, categoryId: action.categoryId };
    case "SELECT_PRODUCT": {
      const { product } = action;
      const chosen = order.selectedByCategory[product.categoryId] === product.id;
      return {
        ...edited,
        selectedByCategory: chosen
          ? withoutCategory(order.selectedByCategory, product.categoryId)
          : { ...order.selectedByCategory, [product.categoryId]: product.id },
      };
    }
    case "CLEAR_CATEGORY":
      return {
        ...edited,
        selectedByCategory: withoutCategory(order.selectedByCategory, action.categoryId),
      };
    case "CLEAR_BUILD":
      return { ...edited, selectedByCategory: {} };
    case "REQUEST_ORDER":
      return { ...order, notice: null, orderStatus: "requested" };
    case "CLEAR_NOTICE":
      return { ...order, notice: null };
  }
}

export interface OrderLine {
  category: PartCategory;
  product: WorkshopProduct;
}

/** The quote of a work order: its lines in category order and what they add up to. */
export interface WorkOrderQuote {
  lines: OrderLine[];
  subtotalMinor: number;
  totalMinor: number;
  atelierMinutes: number;
  /** The shortest warranty of the chosen parts, or null without lines. */
  warrantyMonths: number | null;
  draft: boolean;
  unsaved: boolean;
}

const productsById = new Map(workshopProducts.map((product) => [product.id, product]));

export const productById = (id: string): WorkshopProduct | undefined => productsById.get(id);

export function quoteWorkOrder(order: WorkOrder): WorkOrderQuote {
  const lines: OrderLine[] = [];
  for (const category of partCategories) {
    const id = order.selectedByCategory[category.id];
    const product = id === undefined ? undefined : productsById.get(id);
    if (product !== undefined) lines.push({ category, product });
  }
  const subtotalMinor = lines.reduce((sum, line) => sum + line.product.priceMinor, 0);
  const atelierMinutes = lines.reduce((sum, line) => sum + line.product.installMinutes, 0);
  const warrantyMonths =
    lines.length === 0 ? null : Math.min(...lines.map((line) => line.product.warrantyMonths));
  const draft = lines.length > 0;
  return {
    lines,
    subtotalMinor,
    totalMinor: subtotalMinor,
    atelierMinutes,
    warrantyMonths,
    draft,
    unsaved: draft && order.orderStatus === "editing",
  };
}

/** The offered products of a category, in catalogue order. */
export function offeredProducts(
  categoryId: PartCategoryId,
  platform: ChassisPlatform,
  configuration: InstalledConfiguration,
): WorkshopProduct[] {
  return workshopProducts.filter(
    (product) =>
      product.categoryId === categoryId && isProductOffered(product, platform, configuration),
  );
}

/** How many of a category's offered products would replace what is installed. */
export function upgradeCount(
  categoryId: PartCategoryId,
  platform: ChassisPlatform,
  configuration: InstalledConfiguration,
): number {
  const installed = configuration.installedByCategory[categoryId]?.productId;
  return offeredProducts(categoryId, platform, configuration).filter(
    (product) => product.id !== installed,
  ).length;
}

/** What the screen of a robot shows: its workshop profile, or none when it cannot be verified. */
export type WorkshopProfile =
  | { kind: "available"; configuration: InstalledConfiguration; platform: ChassisPlatform }
  | { kind: "unavailable" };

export function workshopProfile(
  tessirodId: string,
  configurations: Readonly<Record<string, InstalledConfiguration>> = installedConfigurations,
  platforms: readonly ChassisPlatform[] = chassisPlatforms,
): WorkshopProfile {
  // An own-property lookup, so that an id such as "constructor" finds nothing.
  const configuration = Object.hasOwn(configurations, tessirodId)
    ? configurations[tessirodId]
    : undefined;
  const platform =
    configuration === undefined
      ? undefined
      : platforms.find((candidate) => candidate.id === configuration.platformId);
  if (configuration === undefined || platform === undefined) return { kind: "unavailable" };
  if (configuration.tessirodId !== tessirodId) return { kind: "unavailable" };
  return { kind: "available", configuration, platform };
}
