// Every way the hub's data enters the proximity network, with input at each
// limit (kept whole) and one past it (cut or refused, and logged once per
// connection).
import { describe, expect, it } from "vitest";
import {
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
  type LimitNotice,
} from "./hubLimits";
import {
  activeInputOf,
  isDraftValid,
  maxInputLength,
  readCloudMenu,
  readPaymentIntent,
  readRoster,
} from "./menu";
import { paymentQrOf } from "./qr";
import { maxPatternLength } from "./safePattern";
import {
  cursorTo,
  DEVICE,
  menuOf,
  networkForEachTest,
  openMenu,
  payFor,
  type NetworkFixture,
} from "./testSupport";
import type { CloudMenu, CloudMenuItem } from "./types";

const x = (n: number) => "x".repeat(n);
const devices = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `D${i}`, rssi: -60 }));
const items = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `i${i}`, label: "L", rowLabel: null }));
const item = (fields: Record<string, unknown>) => ({
  id: "a",
  label: "A",
  rowLabel: null,
  ...fields,
});
const input = (fields: Record<string, unknown>) =>
  item({ interaction: { kind: "input", input: { mode: "text", ...fields } } });
/** A menu of `count` items spread over two levels. */
const twoLevels = (count: number) => [
  { id: "top", label: "TOP", rowLabel: null, children: items(count - 1) },
];

function read<T>(reader: (note: (notice: LimitNotice) => void) => T) {
  const notices: string[] = [];
  const value = reader((notice) => notices.push(notice.message));
  return { value, notices };
}
const menuFirst = (menu: CloudMenu | null): CloudMenuItem | undefined => menu?.items[0];

describe("limits where the roster enters", () => {
  it.each<[string, unknown[], number, string | null]>([
    ["a roster at the limit", devices(maxRosterDevices), maxRosterDevices, null],
    ["a roster one past it", devices(maxRosterDevices + 1), maxRosterDevices, "ROSTER CUT"],
    ["5,000 devices", devices(5_000), maxRosterDevices, "ROSTER CUT"],
    ["an id at the limit", [{ id: x(maxDeviceIdLength) }], 1, null],
    ["an id one past it", [{ id: x(maxDeviceIdLength + 1) }, { id: "B" }], 1, "DEVICE DROPPED"],
  ])("%s", (_, payload, kept, notice) => {
    const { value, notices } = read((note) => readRoster(payload, note));
    expect(value).toHaveLength(kept);
    expect(notices.join()).toContain(notice ?? "");
    if (notice === null) expect(notices).toEqual([]);
  });

  it("cuts a name past the longest a radio reports", () => {
    const atLimit = readRoster([{ id: "A", name: x(maxDeviceNameLength) }]);
    expect(atLimit[0]?.name).toHaveLength(maxDeviceNameLength);
    const { value, notices } = read((note) =>
      readRoster([{ id: "A", name: x(maxDeviceNameLength + 1) }], note),
    );
    expect(value[0]?.name).toBe(x(maxDeviceNameLength));
    expect(notices).toEqual([`CALVORN // DEVICE NAME CUT // 249 CHARACTERS, 248 KEPT`]);
  });
});

describe("limits where a menu enters", () => {
  it.each<[string, unknown[], boolean]>([
    ["items at the limit", items(maxMenuItems), true],
    ["items one past it", items(maxMenuItems + 1), false],
    ["items over two levels at the limit", twoLevels(maxMenuItems), true],
    ["items over two levels one past it", twoLevels(maxMenuItems + 1), false],
    ["100,000 items", items(100_000), false],
    ["an item id at the limit", [item({ id: x(maxIdentifierLength) })], true],
    ["an item id one past it", [item({ id: x(maxIdentifierLength + 1) })], false],
    [
      "a request kind one past the limit",
      [item({ interaction: { kind: "request", requestKind: x(maxIdentifierLength + 1) } })],
      false,
    ],
  ])("%s", (_, list, accepted) => {
    expect(readCloudMenu(menuOf(list), DEVICE) !== null).toBe(accepted);
  });

  it("refuses a menu version one past the limit", () => {
    expect(readCloudMenu({ ...menuOf([]), menuVersion: x(maxIdentifierLength) }, DEVICE)).not.toBe(
      null,
    );
    expect(readCloudMenu({ ...menuOf([]), menuVersion: x(maxIdentifierLength + 1) }, DEVICE)).toBe(
      null,
    );
  });

  it("logs a menu past the item limit, having read no more than the limit", () => {
    let looked = 0;
    const list = new Proxy(items(100_000), {
      get(target, key, receiver) {
        if (typeof key === "string" && /^\d+$/.test(key)) looked += 1;
        return Reflect.get(target, key, receiver) as unknown;
      },
    });
    const { value, notices } = read((note) => readCloudMenu(menuOf(list), DEVICE, note));
    expect(value).toBeNull();
    expect(looked).toBe(maxMenuItems + 1);
    expect(notices).toEqual([`CALVORN // MENU REFUSED // OVER ${maxMenuItems} ITEMS`]);
  });

  it.each<[string, Record<string, unknown>, (kept: CloudMenuItem) => unknown, unknown]>([
    ["a label at the limit", { label: x(maxLabelLength) }, (i) => i.label.length, maxLabelLength],
    [
      "a label one past it",
      { label: x(maxLabelLength + 1) },
      (i) => i.label.length,
      maxLabelLength,
    ],
    ["a 1 MB label", { label: x(1 << 20) }, (i) => i.label.length, maxLabelLength],
    [
      "details past the length limit",
      { rowLabel: "INFO", details: `${x(100)}\n`.repeat(41) },
      (i) => i.details?.length,
      maxDetailsLength,
    ],
    [
      "details one line past the limit",
      { rowLabel: "INFO", details: "L\n".repeat(maxShownLines) },
      (i) => i.details?.split("\n").length,
      maxShownLines,
    ],
    [
      "a details line one past the length limit",
      { rowLabel: "INFO", details: `${x(maxLineLength + 1)}\nB` },
      (i) => i.details,
      `${x(maxLineLength)}\nB`,
    ],
  ])("keeps the item with %s", (_, fields, measure, expected) => {
    const { value, notices } = read((note) => readCloudMenu(menuOf([item(fields)]), DEVICE, note));
    const kept = menuFirst(value);
    expect(kept).toBeDefined();
    expect(measure(kept as CloudMenuItem)).toEqual(expected);
    expect(notices.length).toBe(_.includes("at the limit") ? 0 : 1);
  });

  it("cuts a device name in the menu past the longest a radio reports", () => {
    const menu = { ...menuOf([]), device: { id: DEVICE, name: x(maxDeviceNameLength + 1) } };
    expect(readCloudMenu(menu, DEVICE)?.device.name).toHaveLength(maxDeviceNameLength);
  });

  it.each<[string, Record<string, unknown>, number | string, string]>([
    ["a maximum length at the limit", { maxLength: maxInputLength }, maxInputLength, ""],
    [
      "a maximum length one past it",
      { maxLength: maxInputLength + 1 },
      maxInputLength,
      `CALVORN // INPUT LENGTH LOWERED // 257 TO ${maxInputLength}`,
    ],
    ["a maximum length of a million", { maxLength: 1e6 }, maxInputLength, "LOWERED"],
  ])("keeps an entry with %s, lowered to what a draft may hold", (_, fields, length, notice) => {
    const { value, notices } = read((note) => readCloudMenu(menuOf([input(fields)]), DEVICE, note));
    const active = activeInputOf(menuFirst(value) as CloudMenuItem);
    expect(active?.maxLength).toBe(length);
    expect(notices.join()).toContain(notice);
    expect(isDraftValid(active, x(maxInputLength))).toBe(true);
  });

  it.each([
    ["an unknown mode", { mode: "date" }],
    ["no mode", { mode: undefined }],
    ["a pattern one past the length limit", { allowedPattern: `x{1}${"|x".repeat(511)}` }],
    ["a 1 MB pattern", { allowedPattern: x(1 << 20) }],
  ])("keeps the menu with an entry of %s, which never validates", (_, fields) => {
    const menu = readCloudMenu(menuOf([input(fields), item({ id: "b" })]), DEVICE);
    expect(menu?.items).toHaveLength(2);
    const entry = menuFirst(menu) as CloudMenuItem;
    expect(entry.interaction?.input?.allowedPattern?.length ?? 0).toBeLessThanOrEqual(
      maxPatternLength + 1,
    );
    expect(isDraftValid(activeInputOf(entry), "x")).toBe(false);
  });

  it("accepts a pattern at the length limit", () => {
    const pattern = `x{1}${"|x".repeat(510)}`;
    expect(pattern).toHaveLength(maxPatternLength);
    const menu = readCloudMenu(menuOf([input({ allowedPattern: pattern })]), DEVICE);
    expect(isDraftValid(activeInputOf(menuFirst(menu) as CloudMenuItem), "x")).toBe(true);
  });

  it("cuts a prompt one line, or one character, past the limit", () => {
    const prompt = (lines: string[]) =>
      readCloudMenu(menuOf([input({ prompt: lines })]), DEVICE)?.items[0]?.interaction?.input
        ?.prompt;
    expect(prompt(Array<string>(maxShownLines).fill("P"))).toHaveLength(maxShownLines);
    expect(prompt(Array<string>(maxShownLines + 1).fill("P"))).toHaveLength(maxShownLines);
    expect(prompt([x(maxLineLength + 1)])).toEqual([x(maxLineLength)]);
  });
});

describe("limits where a payment intent enters", () => {
  const intent = { id: "pi", amountCents: 250, qrPayload: "pay" };
  it.each<[string, Record<string, unknown>, boolean, boolean]>([
    ["a payload at the limit", { qrPayload: "1".repeat(maxQrPayloadLength) }, true, true],
    ["a payload one past it", { qrPayload: "1".repeat(maxQrPayloadLength + 1) }, true, false],
    ["a 20 MB payload", { qrPayload: x(20 << 20) }, true, false],
    ["an id one past the limit", { id: x(maxIdentifierLength + 1) }, false, false],
    ["an expiry one past the limit", { expiresAt: x(maxExpiryLength + 1) }, false, false],
  ])("%s", (_, fields, accepted, payloadKept) => {
    const { value, notices } = read((note) => readPaymentIntent({ ...intent, ...fields }, note));
    expect(value !== null).toBe(accepted);
    expect(value !== null && value.qrPayload !== "").toBe(payloadKept);
    if (accepted && !payloadKept) expect(notices.join()).toContain("QR PAYLOAD REFUSED");
  });

  it("makes the code of a payload at the limit, and none one past it", () => {
    expect(paymentQrOf("€".repeat(maxQrPayloadLength))?.size).toBe(145);
    expect(paymentQrOf("1".repeat(maxQrPayloadLength + 1))).toBeNull();
  });
});

describe("limits on the hub's events, logged once per connection", () => {
  let f: NetworkFixture;
  const display = () => f.network.getSnapshot().display;
  networkForEachTest((made) => (f = made));

  const runOpen = () => {
    openMenu(f);
    cursorTo(f, "open");
    f.press("ENTER");
  };

  it.each<[string, unknown, readonly string[]]>([
    ["lines at the limit", Array(maxShownLines).fill("R"), Array(maxShownLines).fill("R")],
    ["lines one past it", Array(maxShownLines + 1).fill("R"), Array(maxShownLines).fill("R")],
    [
      "a text of many lines",
      ["A\r\nB\n".repeat(1_000)],
      Array(maxShownLines / 2)
        .fill(["A", "B"])
        .flat(),
    ],
    ["a line one past the length limit", [x(maxLineLength + 1)], [x(maxLineLength)]],
  ])("shows a result of %s as far as the display holds", (_, lines, shown) => {
    runOpen();
    f.socket.receive("calvorn:result", {
      target_id: DEVICE,
      item_id: "open",
      success: true,
      lines,
    });
    expect(display().feedback).toEqual(shown);
    expect(f.logs.filter((line) => line.includes("RESULT CUT"))).toHaveLength(
      _.includes("at the limit") ? 0 : 1,
    );
  });

  it("cuts a long action message and an error code, and logs each kind once", () => {
    f.socket.receive("ble_action_result", { success: false, message: x(maxLineLength + 1) });
    f.socket.receive("ble_action_result", { success: false, message: x(maxLineLength + 5) });
    expect(f.logs).toEqual([
      `CALVORN // ACTION MESSAGE CUT // 257 CHARACTERS, ${maxLineLength} KEPT`,
      `CALVORN // ACTION DENIED // ${x(maxLineLength)}`,
      `CALVORN // ACTION DENIED // ${x(maxLineLength)}`,
    ]);
    runOpen();
    f.socket.receive("calvorn:error", { target_id: DEVICE, code: x(maxLabelLength + 1) });
    expect(display().feedback).toEqual([`[ERR] ${x(maxLabelLength)}`]);
  });

  it("logs again on a new connection", () => {
    f.socket.receive("ble_roster", devices(maxRosterDevices + 1));
    f.socket.receive("ble_roster", devices(maxRosterDevices + 1));
    expect(f.logs.filter((line) => line.includes("ROSTER CUT"))).toHaveLength(1);
    f.network.attachCalvorn(f.socket, () => false);
    f.socket.receive("ble_roster", devices(maxRosterDevices + 1));
    expect(f.logs.filter((line) => line.includes("ROSTER CUT"))).toHaveLength(2);
  });

  it("ignores an incoming request whose ids are one past their limits", () => {
    f.network.triggerBleScan();
    f.socket.receive("ble_roster", devices(1));
    for (const [id, sender] of [
      [x(maxIdentifierLength + 1), "S"],
      ["R", x(maxDeviceIdLength + 1)],
    ])
      f.socket.receive("calvorn:request.incoming", {
        request_id: id,
        sender_device_id: sender,
        kind: "chat",
      });
    expect(display().view).toBe("roster");
    f.socket.receive("calvorn:request.incoming", {
      request_id: x(maxIdentifierLength),
      sender_device_id: x(maxDeviceIdLength),
      kind: "chat",
    });
    expect(display().view).toBe("request");
    expect(f.logs).toEqual([
      `CALVORN // REQUEST ID REFUSED // OVER ${maxIdentifierLength} CHARACTERS`,
      `CALVORN // SENDER ID REFUSED // OVER ${maxDeviceIdLength} CHARACTERS`,
    ]);
  });

  it("ignores a sent request whose id is one past the limit, which then times out", () => {
    openMenu(f);
    cursorTo(f, "hail");
    f.press("ENTER");
    f.socket.receive("calvorn:request.sent", {
      target_device_id: DEVICE,
      request_id: x(maxIdentifierLength + 1),
    });
    expect(display().view).toBe("transit");
  });

  it("shows a payment whose payload no code holds as unavailable, without trying", () => {
    payFor(f, { id: "pi", amountCents: 250, qrPayload: "1".repeat(maxQrPayloadLength + 1) });
    expect(display()).toMatchObject({ view: "payment", paymentQr: null });
    expect(display().paymentIntent?.amountCents).toBe(250);
    expect(f.logs).toEqual([
      `CALVORN // QR PAYLOAD REFUSED // 513 CHARACTERS, AT MOST ${maxQrPayloadLength}`,
    ]);
  });

  it("opens details cut to the lines the display holds", () => {
    openMenu(f, [{ id: "about", label: "ABOUT", rowLabel: "INFO", details: "D\n".repeat(1_000) }]);
    f.press("ENTER");
    expect(display().feedback).toHaveLength(maxShownLines);
  });
});
