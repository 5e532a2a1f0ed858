import type { ComponentType } from "react";
import type { UpdatePanelProps } from "./settings/UpdatePanel";
import type { MarquelleArtwork, OperatorProfile, RobotRecord } from "./records";

/** The control screen of one robot. */
export interface ControlScreenProps {
  onBack: () => void;
  hubUrl: string;
  crtOverlay: boolean;
  tessirod: RobotRecord;
  /** The robot list, with the shown robot appended when the list does not hold it. */
  robots: readonly RobotRecord[];
  onTessirodSelect: (robotId: string) => void;
  operatorName: string | null;
  operatorMarquelle: MarquelleArtwork | null;
  authToken: string | null;
  desktopMicrophoneLabel: string;
}

/** The upgrade workshop of the selected robot. */
export interface UpgradeWorkshopProps {
  tessirod: RobotRecord;
  onBack: () => void;
}

/** The site map. */
export interface SiteMapProps {
  onBack: () => void;
  onSelectSectorTessirod: (robotId: string) => void;
}

/** The system settings; every change replaces one field of the settings record. */
export interface SettingsScreenProps {
  onBack: () => void;
  authToken: string | null;
  profile: OperatorProfile | null;
  hubUrl: string;
  onHubUrlChange: (value: string) => void;
  musicEnabled: boolean;
  onMusicEnabledChange: (value: boolean) => void;
  musicVolume: number;
  onMusicVolumeChange: (value: number) => void;
  sfxEnabled: boolean;
  onSfxEnabledChange: (value: boolean) => void;
  sfxVolume: number;
  onSfxVolumeChange: (value: number) => void;
  crtOverlay: boolean;
  onCrtOverlayChange: (value: boolean) => void;
  desktopMicrophoneId: string;
  desktopMicrophoneLabel: string;
  onDesktopMicrophoneChange: (id: string, label: string) => void;
  /**
   * Module 04, the application update; the root hands in the updates
   * subsystem's panel, which this layer cannot import.
   */
  updatePanel?: ComponentType<UpdatePanelProps>;
}
