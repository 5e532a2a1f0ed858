// The records of the proximity network as the page keeps them after checking
// what the hub sent. Everything a device supplies arrives through the hub as
// untrusted data; these shapes hold only what passed the checks of menu.ts.

/** One entry of `ble_roster`. */
export interface BleDevice {
  id: string;
  /** Signal strength in dBm, when reported. */
  rssi: number | null;
  name: string | null;
}

export type CloudRowLabel = "EXECUTION" | "TOGGLE" | "PAYMENT" | "INFO" | "REQUEST";

export type InteractionKind = "action" | "toggle" | "input" | "info" | "payment" | "request";

export interface CloudMenuInput {
  /** "number" or "text"; any other mode a device names is kept, and its entry never validates. */
  mode: string;
  minValue?: number;
  maxValue?: number;
  step?: number;
  minLength?: number;
  maxLength?: number;
  allowedPattern?: string;
  prompt: readonly string[];
}

export interface CloudInteraction {
  kind: InteractionKind;
  currentValue?: boolean;
  requestKind?: string;
  input?: CloudMenuInput;
}

export interface CloudMenuItem {
  id: string;
  label: string;
  rowLabel: CloudRowLabel | null;
  interaction?: CloudInteraction;
  details?: string;
  children?: readonly CloudMenuItem[];
}

export interface CloudMenu {
  protocolVersion: 1;
  menuVersion: string;
  device: { id: string; name: string };
  items: readonly CloudMenuItem[];
}

export interface PaymentIntent {
  id: string;
  amountCents: number;
  qrPayload: string;
  /** Absent when the device gives no expiry. */
  expiresAt?: string;
}

/** A QR code's module matrix: `size` rows of `size` modules, row by row. */
export interface QrMatrix {
  size: number;
  /** Dark modules are true. */
  modules: readonly boolean[];
}

export interface IncomingCalvornRequest {
  id: string;
  kind: "chat";
  sender: { id: string; name: string };
}

export type CalvornView =
  "roster" | "menu" | "input" | "toggle" | "payment" | "request" | "feedback" | "transit";

/** The page-to-hub events that wait for an answer. */
export type CalvornRequestEvent =
  | "calvorn:menu.get"
  | "calvorn:exec"
  | "calvorn:payment.init"
  | "calvorn:payment.claim"
  | "calvorn:request"
  | "calvorn:request.respond";

export interface PendingCalvornRequest {
  event: CalvornRequestEvent;
  targetId?: string;
  itemId?: string;
  returnView: CalvornView;
}

/** The two texts the terminal shows while a request is outstanding. */
export interface CalvornTransit {
  heading: string;
  operation: string;
}

export type SoftKey = "back" | "enter";

/** The entry of the active item, with its bounds resolved. */
export interface ActiveInput {
  input: CloudMenuInput;
  min: number;
  max: number;
  step: number | undefined;
  maxLength: number;
}

/** Everything the terminal draws. */
export interface CalvornDisplay {
  view: CalvornView;
  devices: readonly BleDevice[];
  cursorIndex: number;
  selectedDeviceId: string | null;
  pressedSoftKey: SoftKey | null;
  incomingRequest: IncomingCalvornRequest | null;
  incomingRequestAccepted: boolean;
  transit: CalvornTransit | null;
  cloudDeviceName: string;
  menuPath: readonly CloudMenuItem[];
  visibleItems: readonly CloudMenuItem[];
  cloudCursorIndex: number;
  activeItem: CloudMenuItem;
  activeInput: ActiveInput | null;
  inputDraft: string;
  inputIsValid: boolean;
  toggleDraft: boolean;
  paymentIntent: PaymentIntent | null;
  paymentQr: QrMatrix | null;
  feedback: readonly string[];
}

/** The terminal sounds, as the sound service plays them. */
export interface CalvornSounds {
  playClick(): void;
  playCalvornNavigate(): void;
  playCalvornSelect(): void;
  playCalvornBack(): void;
  playCalvornToggle(): void;
  playCalvornError(): void;
}
