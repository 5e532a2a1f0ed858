import type { OperatorProfile } from "../records";

export interface UpdatePanelProps {
  /** The session token; null when signed out. */
  authToken: string | null;
  /** The operator profile; a new profile re-checks the devices. */
  profile: OperatorProfile | null;
}

/**
 * The application update module of the settings screen. The signed
 * self-updater and the device stand-by check are not part of this build, so
 * the module shows nothing rather than offering an update it cannot perform.
 */
export function UpdatePanel(props: UpdatePanelProps) {
  void props;
  return null;
}
