// @vitest-environment node
import { describe, expect, it } from "vitest";
import { chassisPlatforms, installedConfigurations, workshopProducts } from "./catalog";
import type { InstalledConfiguration, PartCategoryId, WorkOrder } from "./types";
import {
  formatAtelierTime,
  formatEuro,
  initialWorkOrder,
  isProductOffered,
  offeredProducts,
  quoteWorkOrder,
  upgradeCount,
  workOrderReducer,
  workshopProfile,
} from "./workOrder";

const product = (id: string) => {
  const found = workshopProducts.find((candidate) => candidate.id === id);
  if (found === undefined) throw new Error(`no product ${id}`);
  return found;
};
const platform = (id: string) => {
  const found = chassisPlatforms.find((candidate) => candidate.id === id);
  if (found === undefined) throw new Error(`no platform ${id}`);
  return found;
};
const demo = installedConfigurations["TSD-1851"] as InstalledConfiguration;

function orderOf(...ids: string[]): WorkOrder {
  return ids.reduce(
    (order, id) => workOrderReducer(order, { type: "SELECT_PRODUCT", product: product(id) }),
    initialWorkOrder(),
  );
}

describe("work order quote", () => {
  it.each([
    { ids: [], total: "€0.00", time: null, warranty: null },
    { ids: ["motor-sprint", "speaker-command"], total: "€353.00", time: "03H 45M", warranty: 12 },
    { ids: ["battery-12"], total: "€590.00", time: "02H 15M", warranty: 24 },
    { ids: ["antenna-puck", "mic-array"], total: "€168.00", time: "01H 45M", warranty: 12 },
    {
      ids: ["shell-green", "motor-balance", "light-dual", "camera-night", "battery-6"],
      total: "€1084.00",
      time: "08H 30M",
      warranty: 18,
    },
    // A second product of a category replaces the first.
    { ids: ["light-flood", "light-drive"], total: "€122.00", time: "01H 15M", warranty: 18 },
    // Choosing the same product twice removes it again.
    { ids: ["camera-wide", "camera-wide"], total: "€0.00", time: null, warranty: null },
  ])("$ids: $total, $time, $warranty months", ({ ids, total, time, warranty }) => {
    const quote = quoteWorkOrder(orderOf(...ids));
    expect(formatEuro(quote.totalMinor)).toBe(total);
    expect(quote.subtotalMinor).toBe(quote.totalMinor);
    expect(quote.draft ? formatAtelierTime(quote.atelierMinutes) : null).toBe(time);
    expect(quote.warrantyMonths).toBe(warranty);
  });

  it("lists the lines in category order, whatever the order of choosing", () => {
    const quote = quoteWorkOrder(orderOf("speaker-field", "shell-orange", "camera-wide"));
    expect(quote.lines.map((line) => line.category.id)).toEqual(["chassis", "camera", "speaker"]);
  });
});

describe("formatting", () => {
  it.each([
    [0, "€0.00"],
    [5, "€0.05"],
    [35300, "€353.00"],
    [123456, "€1234.56"],
  ])("formatEuro(%i) is %s", (cents, text) => expect(formatEuro(cents)).toBe(text));

  it.each([
    [0, "00H 00M"],
    [45, "00H 45M"],
    [225, "03H 45M"],
    [600, "10H 00M"],
  ])("formatAtelierTime(%i) is %s", (minutes, text) =>
    expect(formatAtelierTime(minutes)).toBe(text),
  );
});

describe("order status", () => {
  it("is requested after confirming and returns to editing on any change of the order", () => {
    const requested = workOrderReducer(orderOf("mic-array"), { type: "REQUEST_ORDER" });
    expect(requested.orderStatus).toBe("requested");
    expect(quoteWorkOrder(requested).unsaved).toBe(false);
    expect(workOrderReducer(requested, { type: "CLEAR_NOTICE" }).orderStatus).toBe("requested");
    for (const action of [
      { type: "SELECT_PRODUCT", product: product("mic-directional") },
      { type: "CLEAR_CATEGORY", categoryId: "microphone" },
      { type: "CLEAR_BUILD" },
      { type: "SELECT_CATEGORY", categoryId: "speaker" },
    ] as const) {
      expect(workOrderReducer(requested, action).orderStatus).toBe("editing");
    }
  });

  it("clears one category or the whole build", () => {
    const order = orderOf("mic-array", "speaker-field");
    const cleared = workOrderReducer(order, { type: "CLEAR_CATEGORY", categoryId: "microphone" });
    expect(cleared.selectedByCategory).toEqual({ speaker: "speaker-field" });
    expect(workOrderReducer(order, { type: "CLEAR_BUILD" }).selectedByCategory).toEqual({});
  });
});

describe("offered products", () => {
  it.each<[PartCategoryId, number, number]>([
    ["chassis", 4, 3],
    ["motors", 3, 2],
    ["camera", 3, 2],
    ["antenna", 6, 5],
    ["speaker", 3, 2],
  ])("TSD-1851 gets %s: %i offered, %i upgrades", (categoryId, offered, upgrades) => {
    const park = platform("park-02");
    expect(offeredProducts(categoryId, park, demo)).toHaveLength(offered);
    expect(upgradeCount(categoryId, park, demo)).toBe(upgrades);
  });

  it("offers a custom chassis no shells or motors, and honours a configuration's own list", () => {
    const custom = platform("custom");
    expect(isProductOffered(product("shell-green"), custom, demo)).toBe(false);
    expect(isProductOffered(product("motor-torque"), custom, demo)).toBe(false);
    expect(isProductOffered(product("light-dual"), custom, demo)).toBe(true);
    const restricted = { ...demo, compatibleProductIds: ["light-flood"] };
    expect(offeredProducts("headlights", platform("park-02"), restricted).map((p) => p.id)).toEqual(
      ["light-flood"],
    );
  });
});

describe("workshop profile", () => {
  const shifted = { "TSD-1851": { ...demo, tessirodId: "TSD-9999" } };
  const unknownPlatform = { "TSD-1851": { ...demo, platformId: "park-09" as "park-01" } };
  it.each([
    { id: "TSD-1851", configurations: installedConfigurations, kind: "available" },
    { id: "TSD-9651", configurations: installedConfigurations, kind: "unavailable" },
    { id: "constructor", configurations: installedConfigurations, kind: "unavailable" },
    { id: "", configurations: installedConfigurations, kind: "unavailable" },
    { id: "TSD-1851", configurations: shifted, kind: "unavailable" },
    { id: "TSD-1851", configurations: unknownPlatform, kind: "unavailable" },
  ])("$id is $kind", ({ id, configurations, kind }) => {
    expect(workshopProfile(id, configurations).kind).toBe(kind);
  });
});
