// The screens the root shows besides the menu. Those of later builds, with
// the props the root already hands them, show that they are not available
// yet and lead back to the menu.
//
// The control screen (with the robot link, media, proximity and badge scan
// under it) and the settings screen are loaded on first use: the page starts
// with what the menu needs, and the rest follows from the program's own
// files when the operator opens it.

import { lazy } from "react";
import type { SiteMapProps, UpgradeWorkshopProps } from "../foundation/screenProps";
import { UnavailableScreen } from "./UnavailableScreen";

export const ControlScreen = lazy(() =>
  import("../control/ControlScreen").then((module) => ({ default: module.ControlScreen })),
);

export const SettingsScreen = lazy(() =>
  import("../foundation/settings/SettingsScreen").then((module) => ({
    default: module.SettingsScreen,
  })),
);

export function UpgradeWorkshop({ onBack }: UpgradeWorkshopProps) {
  return <UnavailableScreen title="UPGRADE WORKSHOP" onBack={onBack} />;
}

export function SiteMap({ onBack }: SiteMapProps) {
  return <UnavailableScreen title="HALVANE MAP" onBack={onBack} />;
}
