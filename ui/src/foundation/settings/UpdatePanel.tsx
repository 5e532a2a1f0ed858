import type { OperatorProfile } from "../records";

export interface UpdatePanelProps {
  /** The session token; null when signed out. */
  authToken: string | null;
  /** The operator profile; a new profile re-checks the devices. */
  profile: OperatorProfile | null;
}

/**
 * The settings screen's stand-in for module 04 when no update panel is handed
 * in (the root hands in the updates subsystem's): it shows nothing rather
 * than offering an update it cannot perform.
 */
export function UpdatePanel(props: UpdatePanelProps) {
  void props;
  return null;
}
