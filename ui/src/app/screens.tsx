// The screens the root shows besides the menu. Each is loaded on first use:
// the page starts with what the menu needs, and the rest follows from the
// program's own files when the operator opens it. The control screen brings
// the robot link, media, proximity, badge scan and live publishing under it;
// the settings screen its update panel; the workshop and the site map their
// data.

import { lazy, Suspense } from "react";
import type {
  ControlScreenProps,
  SettingsScreenProps,
  SiteMapProps,
  UpgradeWorkshopProps,
} from "../foundation/screenProps";

/** The control screen, whose robot sessions publish the live programme's robot. */
export const ControlScreen = lazy(() =>
  Promise.all([import("../control/ControlScreen"), import("../live")]).then(([control, live]) => ({
    default: function LiveControlScreen(props: ControlScreenProps) {
      return <control.ControlScreen {...props} createLivePublisher={live.createLivePublisher} />;
    },
  })),
);

/** The settings screen with the application update panel in its module 04. */
export const SettingsScreen = lazy(() =>
  Promise.all([import("../foundation/settings/SettingsScreen"), import("../updates")]).then(
    ([settings, updates]) => ({
      default: function UpdatingSettingsScreen(props: SettingsScreenProps) {
        return <settings.SettingsScreen {...props} updatePanel={updates.UpdatePanel} />;
      },
    }),
  ),
);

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
