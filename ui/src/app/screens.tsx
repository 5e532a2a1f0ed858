// The screens the root shows besides the menu and the settings. The workshop
// and the site map are loaded on first use, so the menu's bundle carries
// neither their code nor their data.

import { lazy, Suspense } from "react";
import { ControlScreen as RobotControlScreen } from "../control";
import type {
  ControlScreenProps,
  SiteMapProps,
  UpgradeWorkshopProps,
} from "../foundation/screenProps";
import { createLivePublisher } from "../live";

/** The control screen, whose robot sessions publish the live programme's robot. */
export function ControlScreen(props: ControlScreenProps) {
  return <RobotControlScreen {...props} createLivePublisher={createLivePublisher} />;
}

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
