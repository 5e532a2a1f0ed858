// The screens the root shows besides the menu and the settings. Those of
// later builds, with the props the root already hands them, show that they
// are not available yet and lead back to the menu.

import type { SiteMapProps, UpgradeWorkshopProps } from "../foundation/screenProps";
import { UnavailableScreen } from "./UnavailableScreen";

export { ControlScreen } from "../control";

export function UpgradeWorkshop({ onBack }: UpgradeWorkshopProps) {
  return <UnavailableScreen title="UPGRADE WORKSHOP" onBack={onBack} />;
}

export function SiteMap({ onBack }: SiteMapProps) {
  return <UnavailableScreen title="HALVANE MAP" onBack={onBack} />;
}
