import type { MarquelleArtwork, TestDriveBooking } from "../../foundation/records";

/** The screens the menu's first four items lead to, by their screen number. */
export type MenuTarget = 1 | 2 | 3 | 4;

export interface MenuItemDefinition {
  key: "control" | "workshop" | "map" | "settings" | "exit";
  title: string;
  description: string;
  /** The screen the item opens, or null for the exit. */
  target: MenuTarget | null;
}

export interface MainMenuProps {
  /** Opens a screen; the menu has already played the click sound. */
  onNavigate: (target: MenuTarget) => void;
  authToken: string | null;
  /** Enters control of a booked test-drive robot. */
  onEnterTestDrive: (booking: TestDriveBooking) => void;
  /** Remembers a booking so that the next choice of item 1 opens its robot. */
  onSelectTestDrive: (booking: TestDriveBooking) => void;
  isAuthenticated: boolean;
  operatorName: string | null;
  /** The operator's active badge. */
  marquelle: MarquelleArtwork | null;
  /** The account subject shown on the account card. */
  halvaneId: string | null;
  /** Signs out when signed in, else starts a sign-in. */
  onAuthenticationToggle: () => Promise<void> | void;
  /** The service ended the last session: the account button says so until the next sign-in. */
  sessionEndedByService?: boolean;
  /**
   * The robot that TESSIROD CONTROL and UPGRADE WORKSHOP open, shown on
   * their items so that the operator knows which one that is.
   */
  selectedTessirod?: { readonly id: string; readonly name: string } | null;
}
