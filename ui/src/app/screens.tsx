// The screens the root shows besides the menu and the settings. The workshop
// and the site map are loaded on first use, so the menu's bundle carries
// neither their code nor their data.

import { lazy, Suspense } from "react";
import type { SiteMapProps, UpgradeWorkshopProps } from "../foundation/screenProps";

export { ControlScreen } from "../control";

const LazyUpgradeWorkshop = lazy(() =>
  import("../workshop/UpgradeWorkshop").then((module) => ({ default: module.UpgradeWorkshop })),
);

export function UpgradeWorkshop(props: UpgradeWorkshopProps) {
  return (
    <Suspense fallback={null}>
      <LazyUpgradeWorkshop {...props} />
    </Suspense>
  );
}

const LazySiteMap = lazy(() =>
  import("../sitemap/SiteMap").then((module) => ({ default: module.SiteMap })),
);

export function SiteMap(props: SiteMapProps) {
  return (
    <Suspense fallback={null}>
      <LazySiteMap {...props} />
    </Suspense>
  );
}
