// The screens of later builds, with the props the root already hands them.
// Each shows that it is not available yet and leads back to the menu.

import type { ControlScreenProps, SiteMapProps, UpgradeWorkshopProps } from "./screenProps";
import { UnavailableScreen } from "./UnavailableScreen";

export function ControlScreen({ onBack }: ControlScreenProps) {
  return <UnavailableScreen title="TESSIROD CONTROL" onBack={onBack} />;
}

export function UpgradeWorkshop({ onBack }: UpgradeWorkshopProps) {
  return <UnavailableScreen title="UPGRADE WORKSHOP" onBack={onBack} />;
}

export function SiteMap({ onBack }: SiteMapProps) {
  return <UnavailableScreen title="HALVANE MAP" onBack={onBack} />;
}
