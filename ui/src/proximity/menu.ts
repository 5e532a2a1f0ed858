// Checks of what devices send through the hub (rosters, cloud menus, payment
// intents), and the values the terminal derives from a menu. Every field is
// read from untrusted data: a menu that fails a check is refused whole, so
// the terminal never acts on half of one. The size limits of hubLimits.ts
// are applied here, as the data enters.

import {
  cutText,
  ignoreLimits,
  maxDetailsLength,
  maxDeviceIdLength,
  maxDeviceNameLength,
  maxExpiryLength,
  maxIdentifierLength,
  maxLabelLength,
  maxLineLength,
  maxMenuItems,
  maxQrPayloadLength,
  maxRosterDevices,
  maxShownLines,
  shownLines,
  type NoteLimit,
} from "./hubLimits";
import { compileSafePattern, maxPatternLength, type SafePattern } from "./safePattern";
import type {
  ActiveInput,
  BleDevice,
  CloudInteraction,
  CloudMenu,
  CloudMenuInput,
  CloudMenuItem,
  CloudRowLabel,
  InteractionKind,
  PaymentIntent,
} from "./types";

/** Items nest at most this deep; the top level is depth 0. */
export const maxItemDepth = 8;
/** An input's length when the device names none. */
export const defaultMaxLength = 18;
/**
 * Longest input a device may ask for; a longer maximum is lowered to it. It
 * bounds the draft that a device's pattern runs over on every key, and the
 * entry line on the small display.
 */
export const maxInputLength = 256;

const rowLabels: readonly string[] = ["EXECUTION", "TOGGLE", "PAYMENT", "INFO", "REQUEST"];
const interactionKinds: readonly string[] = [
  "action",
  "toggle",
  "input",
  "info",
  "payment",
  "request",
];

type Fields = Readonly<Record<string, unknown>>;

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === "string";
const isNonEmptyText = (value: unknown): value is string => isText(value) && value !== "";
/** A non-empty identifier no longer than `limit`. */
const isIdentifier = (value: unknown, limit = maxIdentifierLength): value is string =>
  isNonEmptyText(value) && value.length <= limit;
const isFiniteNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value);

/** `signalLevel`: bars out of 4 for an RSSI in dBm; 1 when unknown. */
export function signalLevel(rssi: number | null | undefined): number {
  if (!isFiniteNumber(rssi)) return 1;
  if (rssi >= -58) return 4;
  if (rssi >= -68) return 3;
  if (rssi >= -80) return 2;
  return 1;
}

/**
 * The entries of a `ble_roster` payload that name a device; none when it is
 * not a list. Entries whose id is too long are dropped, and the roster is
 * cut after `maxRosterDevices` devices.
 */
export function readRoster(payload: unknown, note: NoteLimit = ignoreLimits): BleDevice[] {
  if (!Array.isArray(payload)) return [];
  const entries = payload as unknown[];
  const devices: BleDevice[] = [];
  for (const entry of entries) {
    if (!isRecord(entry) || !isNonEmptyText(entry.id)) continue;
    if (entry.id.length > maxDeviceIdLength) {
      note({
        kind: "device id",
        message: `CALVORN // DEVICE DROPPED // ID OVER ${maxDeviceIdLength} CHARACTERS`,
      });
      continue;
    }
    if (devices.length === maxRosterDevices) {
      note({
        kind: "roster",
        message: `CALVORN // ROSTER CUT // ${entries.length} ENTRIES, FIRST ${maxRosterDevices} DEVICES KEPT`,
      });
      break;
    }
    devices.push({
      id: entry.id,
      rssi: isFiniteNumber(entry.rssi) ? entry.rssi : null,
      name: isNonEmptyText(entry.name)
        ? cutText(entry.name, maxDeviceNameLength, note, "device name", "DEVICE NAME")
        : null,
    });
  }
  return devices;
}

/** What reading one menu keeps track of: where limits are reported, and the items read so far. */
interface MenuReading {
  note: NoteLimit;
  items: number;
}

/**
 * An entry's description. A mode other than "number" and "text" (or none)
 * keeps the item, whose entry then never validates (the keys type nothing
 * into it);
 * a maximum length above `maxInputLength` is lowered to it.
 */
function readInput(value: unknown, reading: MenuReading): CloudMenuInput | null {
  if (!isRecord(value)) return null;
  const { note } = reading;
  const mode =
    value.mode === "number" || value.mode === "text"
      ? value.mode
      : isText(value.mode)
        ? cutText(value.mode, maxLabelLength, note, "input mode", "INPUT MODE")
        : "";
  const input: CloudMenuInput = { mode, prompt: [] };
  for (const key of ["minValue", "maxValue", "step", "minLength", "maxLength"] as const) {
    const field = value[key];
    if (field === undefined || field === null) continue;
    if (!isFiniteNumber(field)) return null;
    input[key] = field;
  }
  // A device may not ask for more text than the page lets a pattern run over.
  if (input.maxLength !== undefined && input.maxLength > maxInputLength) {
    note({
      kind: "input length",
      message: `CALVORN // INPUT LENGTH LOWERED // ${input.maxLength} TO ${maxInputLength}`,
    });
    input.maxLength = maxInputLength;
  }
  if (value.allowedPattern !== undefined && value.allowedPattern !== null) {
    if (!isText(value.allowedPattern)) return null;
    // A pattern past the length limit never compiles: only one character
    // more than the limit is kept, which still reads as too long, so the
    // entry stays invalid without holding the whole text.
    if (value.allowedPattern.length > maxPatternLength)
      note({
        kind: "input pattern",
        message: `CALVORN // INPUT PATTERN REFUSED // OVER ${maxPatternLength} CHARACTERS`,
      });
    input.allowedPattern = value.allowedPattern.slice(0, maxPatternLength + 1);
  }
  if (value.prompt !== undefined && value.prompt !== null) {
    if (!Array.isArray(value.prompt)) return null;
    const prompt = value.prompt as unknown[];
    // Lines past those shown are not read at all.
    const shown = prompt.slice(0, maxShownLines);
    if (!shown.every(isText)) return null;
    if (prompt.length > maxShownLines || shown.some((line) => line.length > maxLineLength))
      note({
        kind: "prompt",
        message: `CALVORN // PROMPT CUT // AT MOST ${maxShownLines} LINES OF ${maxLineLength} CHARACTERS KEPT`,
      });
    input.prompt = shown.map((line) => line.slice(0, maxLineLength));
  }
  return input;
}

function readInteraction(value: unknown, reading: MenuReading): CloudInteraction | null {
  if (!isRecord(value) || !isText(value.kind) || !interactionKinds.includes(value.kind))
    return null;
  const interaction: CloudInteraction = { kind: value.kind as InteractionKind };
  if (value.currentValue !== undefined && value.currentValue !== null) {
    if (typeof value.currentValue !== "boolean") return null;
    interaction.currentValue = value.currentValue;
  }
  if (value.requestKind !== undefined && value.requestKind !== null) {
    // The kind is sent back to the hub as it came: too long, it is refused.
    if (!isText(value.requestKind) || value.requestKind.length > maxIdentifierLength) return null;
    interaction.requestKind = value.requestKind;
  }
  if (value.input !== undefined && value.input !== null) {
    const input = readInput(value.input, reading);
    if (input === null) return null;
    interaction.input = input;
  }
  return interaction;
}

function readItem(value: unknown, depth: number, reading: MenuReading): CloudMenuItem | null {
  if (depth > maxItemDepth || !isRecord(value)) return null;
  if (!isIdentifier(value.id) || !isText(value.label)) return null;
  const rowLabel = value.rowLabel ?? null;
  if (rowLabel !== null && !(isText(rowLabel) && rowLabels.includes(rowLabel))) return null;
  const { note } = reading;
  const item: CloudMenuItem = {
    id: value.id,
    label: cutText(value.label, maxLabelLength, note, "label", "ITEM LABEL"),
    rowLabel: rowLabel as CloudRowLabel | null,
  };
  if (value.interaction !== undefined && value.interaction !== null) {
    const interaction = readInteraction(value.interaction, reading);
    if (interaction === null) return null;
    item.interaction = interaction;
  }
  if (value.details !== undefined && value.details !== null) {
    if (!isText(value.details)) return null;
    // Kept as the lines the terminal can show, so that opening the item
    // costs no more than the limits allow.
    const details = cutText(value.details, maxDetailsLength, note, "details", "ITEM DETAILS");
    item.details = shownLines([details], note, "ITEM DETAILS").join("\n");
  }
  if (value.children !== undefined && value.children !== null) {
    const children = readItems(value.children, depth + 1, reading);
    if (children === null) return null;
    item.children = children;
  }
  return item;
}

function readItems(value: unknown, depth: number, reading: MenuReading): CloudMenuItem[] | null {
  if (!Array.isArray(value)) return null;
  const entries = value as unknown[];
  const items: CloudMenuItem[] = [];
  for (const entry of entries) {
    // Counted before the item is read, so that a menu past the limit costs
    // no more than one at the limit.
    reading.items += 1;
    if (reading.items > maxMenuItems) {
      reading.note({
        kind: "menu items",
        message: `CALVORN // MENU REFUSED // OVER ${maxMenuItems} ITEMS`,
      });
      return null;
    }
    const item = readItem(entry, depth, reading);
    if (item === null) return null;
    items.push(item);
  }
  return items;
}

/**
 * `isValidCloudMenu`, returning the checked menu: protocol 1, a device whose
 * id is `targetId`, and items that all pass, nested no deeper than 9 levels,
 * no more than `maxMenuItems` of them.
 */
export function readCloudMenu(
  value: unknown,
  targetId: string,
  note: NoteLimit = ignoreLimits,
): CloudMenu | null {
  if (!isRecord(value) || value.protocolVersion !== 1 || !isText(value.menuVersion)) return null;
  if (value.menuVersion.length > maxIdentifierLength) return null;
  const device = value.device;
  if (!isRecord(device) || !isText(device.id) || !isText(device.name)) return null;
  if (device.id !== targetId) return null;
  const items = readItems(value.items, 0, { note, items: 0 });
  if (items === null) return null;
  return {
    protocolVersion: 1,
    menuVersion: value.menuVersion,
    device: {
      id: device.id,
      name: cutText(device.name, maxDeviceNameLength, note, "device name", "DEVICE NAME"),
    },
    items,
  };
}

/**
 * `isValidPaymentIntent`, returning the checked intent: a non-empty id, a
 * whole number of cents that is at least 0, a QR payload text and, when
 * given, an expiry text. A payload longer than the display's code can show
 * keeps the intent, without the payload: its code is unavailable, as the
 * code of any payload too long for one is, and no QR work is spent on it.
 */
export function readPaymentIntent(
  value: unknown,
  note: NoteLimit = ignoreLimits,
): PaymentIntent | null {
  if (!isRecord(value) || !isIdentifier(value.id) || !isText(value.qrPayload)) return null;
  if (!Number.isSafeInteger(value.amountCents) || (value.amountCents as number) < 0) return null;
  let qrPayload = value.qrPayload;
  if (qrPayload.length > maxQrPayloadLength) {
    note({
      kind: "qr payload",
      message: `CALVORN // QR PAYLOAD REFUSED // ${qrPayload.length} CHARACTERS, AT MOST ${maxQrPayloadLength}`,
    });
    qrPayload = "";
  }
  const intent: PaymentIntent = {
    id: value.id,
    amountCents: value.amountCents as number,
    qrPayload,
  };
  if (value.expiresAt !== undefined && value.expiresAt !== null) {
    if (!isText(value.expiresAt) || value.expiresAt.length > maxExpiryLength) return null;
    intent.expiresAt = value.expiresAt;
  }
  return intent;
}

/** The items of the level the path leads to; the menu's own items with an empty path. */
export function visibleItemsOf(
  menu: CloudMenu | null,
  path: readonly CloudMenuItem[],
): readonly CloudMenuItem[] {
  const last = path.at(-1);
  if (last !== undefined) return last.children ?? [];
  return menu?.items ?? [];
}

export const emptyItem: CloudMenuItem = Object.freeze({ id: "", label: "", rowLabel: null });

/**
 * Finds an item again in a refreshed menu: the path by the ids of its items,
 * then the item by its id on that level. Null when any of them has gone.
 */
export function resolveItem(
  menu: CloudMenu,
  pathIds: readonly string[],
  itemId: string,
): { path: CloudMenuItem[]; index: number } | null {
  const path: CloudMenuItem[] = [];
  let level: readonly CloudMenuItem[] = menu.items;
  for (const id of pathIds) {
    const step = level.find((item) => item.id === id);
    if (step?.children === undefined) return null;
    path.push(step);
    level = step.children;
  }
  const index = level.findIndex((item) => item.id === itemId);
  return index < 0 ? null : { path, index };
}

/** The active item's entry with its bounds, or null. */
export function activeInputOf(item: CloudMenuItem): ActiveInput | null {
  const input = item.interaction?.input;
  if (input === undefined) return null;
  return {
    input,
    min: input.minValue ?? -Infinity,
    max: input.maxValue ?? Infinity,
    step: input.step,
    maxLength: Math.max(1, input.maxLength ?? defaultMaxLength),
  };
}

/** `inNumericRange`: within the bounds and, with a step, on the grid that starts at the minimum. */
export function inNumericRange(v: number, min: number, max: number, step?: number): boolean {
  if (!Number.isFinite(v) || v < min || v > max) return false;
  if (step === undefined || !(step > 0)) return true;
  const origin = Number.isFinite(min) ? min : 0;
  const steps = (v - origin) / step;
  return Math.abs(steps - Math.round(steps)) <= 1e-8;
}

// Compiled patterns by their text: a draft is checked on every key, and the
// same few patterns come back with every menu.
const patternCache = new Map<string, SafePattern | null>();
const patternCacheSize = 32;

function compiledPattern(pattern: string): SafePattern | null {
  if (patternCache.has(pattern)) return patternCache.get(pattern) ?? null;
  const compiled = compileSafePattern(pattern);
  if (patternCache.size >= patternCacheSize) patternCache.clear();
  patternCache.set(pattern, compiled);
  return compiled;
}

/** `inputIsValid` of a draft for the active entry. */
export function isDraftValid(active: ActiveInput | null, draft: string): boolean {
  if (active === null) return false;
  const { input } = active;
  if (input.mode === "number") {
    return draft !== "" && inNumericRange(Number(draft), active.min, active.max, active.step);
  }
  if (input.mode !== "text") return false;
  const minLength = Math.max(1, input.minLength ?? 1);
  if (draft.trim().length < minLength || draft.length > active.maxLength) return false;
  if (input.allowedPattern === undefined) return true;
  const pattern = compiledPattern(input.allowedPattern);
  return pattern !== null && pattern.test(draft);
}

/** The cloud device's name: the menu's, else the selected device's name or id. */
export function cloudDeviceNameOf(menu: CloudMenu | null, device: BleDevice | null): string {
  if (menu !== null && menu.device.name !== "") return menu.device.name;
  return device?.name ?? device?.id ?? "CALVORN DEVICE";
}

/** Splits a text into lines at line feeds, dropping a carriage return before each. */
export function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}
