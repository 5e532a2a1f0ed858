import type { DemoFleetRobot } from "./rentalTypes";

/**
 * The robots offered for the free test drive, in the order the dialog shows
 * them. Their photos are fetched separately (`useDemoPhotos`), so `image`
 * stays null here.
 */
export const demoFleet: readonly Readonly<DemoFleetRobot>[] = Object.freeze([
  Object.freeze({ id: "TSD-1851", name: "GRESHAWK", available: false, image: null }),
  Object.freeze({ id: "TSD-9651", name: "PELKOR", available: true, image: null }),
]);
