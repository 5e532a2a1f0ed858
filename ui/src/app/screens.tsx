// The screens the root shows besides the menu, and the menu's test-drive
// dialog. Each is loaded on first use:
// the page starts with what the menu needs, and the rest follows from the
// program's own files when the operator opens it. The control screen brings
// the robot link, media, proximity, badge scan and live publishing under it;
// the settings screen its update panel; the workshop and the site map their
// data.

import { lazy, Suspense } from "react";
import type { TestDriveDialogProps } from "../account";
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

const loadTestDriveDialog = () =>
  import("../account/TestDriveDialog").then((module) => ({ default: module.TestDriveDialog }));

const LazyTestDriveDialog = lazy(loadTestDriveDialog);

/**
 * Fetches the test-drive dialog ahead of its first opening (when the page is
 * idle, or the pointer or focus reaches the dock), so it opens without a
 * wait. A failed fetch is tried again when the dialog opens.
 */
export function preloadTestDriveDialog(): void {
  loadTestDriveDialog().catch(() => undefined);
}

export function TestDriveDialog(props: TestDriveDialogProps) {
  return (
    <Suspense fallback={null}>
      <LazyTestDriveDialog {...props} />
    </Suspense>
  );
}
