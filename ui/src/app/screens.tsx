// The screens the root shows besides the menu and the settings. Those of
// later builds, with the props the root already hands them, show that they
// are not available yet and lead back to the menu.

import { ControlScreen as RobotControlScreen } from "../control";
import type {
  ControlScreenProps,
  SiteMapProps,
  UpgradeWorkshopProps,
} from "../foundation/screenProps";
import { createLivePublisher } from "../live";
import { UnavailableScreen } from "./UnavailableScreen";

/** The control screen, whose robot sessions publish the live programme's robot. */
export function ControlScreen(props: ControlScreenProps) {
  return <RobotControlScreen {...props} createLivePublisher={createLivePublisher} />;
}

export function UpgradeWorkshop({ onBack }: UpgradeWorkshopProps) {
  return <UnavailableScreen title="UPGRADE WORKSHOP" onBack={onBack} />;
}

export function SiteMap({ onBack }: SiteMapProps) {
  return <UnavailableScreen title="HALVANE MAP" onBack={onBack} />;
}
