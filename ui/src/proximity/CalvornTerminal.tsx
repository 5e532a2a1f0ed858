import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { rowDomIds } from "./domIds";
import type { FocusRef } from "./calvornNetwork";
import { signalLevel, splitLines } from "./menu";
import { qrPath } from "./qr";
import type { CalvornDisplay, PaymentIntent, QrMatrix, SoftKey } from "./types";

export interface CalvornTerminalProps {
  display: CalvornDisplay;
  calvornMenuRef: FocusRef;
}

const terminalLabels: Partial<Record<CalvornDisplay["view"], string>> = {
  roster: "Detected Calvorn devices",
  request: "Incoming Calvorn request",
  transit: "Calvorn data exchange in progress",
};

/** The soft-key strip under every view; `single` replaces the two keys with one label. */
export function CalvornSoftKeys({
  pressed,
  single,
  dimmed = false,
}: {
  pressed: SoftKey | null;
  single?: string;
  dimmed?: boolean;
}) {
  if (single !== undefined) {
    return (
      <div className={`rc-calvorn-softkeys${dimmed ? " is-dimmed" : ""}`}>
        <span className="rc-calvorn-softkey">[ {single} ]</span>
      </div>
    );
  }
  return (
    <div className="rc-calvorn-softkeys" aria-label="Calvorn keyboard controls" role="group">
      <span className={`rc-calvorn-softkey${pressed === "back" ? " is-lit" : ""}`}>[ ◄ BACK ]</span>
      <span className={`rc-calvorn-softkey${pressed === "enter" ? " is-lit" : ""}`}>
        [ ↵ ENTER ]
      </span>
    </div>
  );
}

/** Text lines, each behind a ">" mark; a text with line breaks gives several lines. */
export function TerminalLines({ lines }: { lines: readonly string[] }) {
  const shown = lines.flatMap(splitLines);
  return (
    <div className="rc-calvorn-lines">
      {shown.map((line, index) => (
        <div className="rc-calvorn-line" key={index}>
          <span className="rc-calvorn-mark" aria-hidden="true">
            {">"}
          </span>
          <span>{line}</span>
        </div>
      ))}
    </div>
  );
}

/** A two-position switch: `upper` above the track, `lower` below, the thumb at the chosen one. */
function TerminalSwitch(props: { label: string; upper: string; lower: string; isUpper: boolean }) {
  const { label, upper, lower, isUpper } = props;
  return (
    <div
      className={`rc-calvorn-switch${isUpper ? " is-upper" : " is-lower"}`}
      role="radiogroup"
      aria-label={label}
    >
      <span className="rc-calvorn-mark" aria-hidden="true">
        {">"}
      </span>
      <span className="rc-calvorn-switch-track" aria-hidden="true">
        <span className="rc-calvorn-switch-thumb" />
      </span>
      <span className="rc-calvorn-switch-options">
        <span role="radio" aria-checked={isUpper} className={isUpper ? "is-chosen" : ""}>
          {upper}
        </span>
        <span role="radio" aria-checked={!isUpper} className={isUpper ? "" : "is-chosen"}>
          {lower}
        </span>
      </span>
    </div>
  );
}

/** `DataShuttle`: the operation line and four packets travelling to the device. */
function DataShuttle({ operation }: { operation: string }) {
  return (
    <div className="rc-calvorn-shuttle" role="status">
      <div className="rc-calvorn-shuttle-operation">{operation}</div>
      <div className="rc-calvorn-shuttle-track" aria-hidden="true">
        <span className="rc-calvorn-shuttle-end" />
        <span className="rc-calvorn-shuttle-marks">{"·".repeat(9)}</span>
        {[0, 1, 2, 3].map((index) => (
          <span key={index} className={`rc-calvorn-packet rc-calvorn-packet-${index}`} />
        ))}
      </div>
    </div>
  );
}

/** The payment's QR code: one path of dark modules, made again only for a new matrix. */
export const PaymentQrCode = memo(function PaymentQrCode({ matrix }: { matrix: QrMatrix }) {
  const path = useMemo(() => qrPath(matrix), [matrix]);
  return (
    <svg
      className="rc-calvorn-qr"
      role="img"
      aria-label="Calvorn payment QR code"
      viewBox={`0 0 ${matrix.size} ${matrix.size}`}
      shapeRendering="crispEdges"
    >
      <path d={path} />
    </svg>
  );
});

function euros(intent: PaymentIntent | null): string {
  return `€ ${((intent?.amountCents ?? 0) / 100).toFixed(2)}`;
}

function expiryLine(intent: PaymentIntent | null): string {
  const at = intent?.expiresAt === undefined ? Number.NaN : Date.parse(intent.expiresAt);
  if (!Number.isFinite(at)) return "PAYMENT INTENT";
  const date = new Date(at);
  const two = (n: number) => String(n).padStart(2, "0");
  return `EXPIRES // ${two(date.getHours())}:${two(date.getMinutes())}`;
}

function Head({ children }: { children: ReactNode }) {
  return <div className="rc-calvorn-head">{children}</div>;
}

/**
 * Rows drawn around the cursor. The list scrolls only to show the cursor's
 * row (the wheel does nothing), and the display holds about nine rows, so
 * a row further than half of this from the cursor can never be on it; a
 * long roster or menu then costs no more to draw than a short one.
 */
const drawnRows = 24;

/**
 * The rows `first` to `last` (not included) of a list of `count`, those
 * around `cursor`, with spaces of the other rows' height before and after,
 * so that the list scrolls as if every row were there.
 */
function TerminalRows({
  count,
  cursor,
  row,
}: {
  count: number;
  cursor: number;
  row: (index: number) => ReactNode;
}) {
  const first =
    count <= drawnRows ? 0 : Math.max(0, Math.min(cursor - drawnRows / 2, count - drawnRows));
  const last = Math.min(count, first + drawnRows);
  const rowsRef = useRef<HTMLDivElement | null>(null);
  const [rowHeight, setRowHeight] = useState(0);
  const spaced = last - first < count;
  // Rows are one height (one line each, or name over id); the first drawn
  // row gives it once rows are left out, again whenever the rows move.
  useLayoutEffect(() => {
    if (!spaced) return;
    const drawn = rowsRef.current?.querySelector(".rc-calvorn-row");
    const height = drawn?.getBoundingClientRect().height ?? 0;
    if (height > 0 && height !== rowHeight) setRowHeight(height);
  }, [spaced, rowHeight, first, count]);
  const rows: ReactNode[] = [];
  for (let index = first; index < last; index += 1) rows.push(row(index));
  return (
    <div className="rc-calvorn-rows" ref={rowsRef}>
      {first > 0 && <div aria-hidden="true" style={{ height: first * rowHeight }} />}
      {rows}
      {last < count && <div aria-hidden="true" style={{ height: (count - last) * rowHeight }} />}
    </div>
  );
}

function RosterView({ display, ids }: { display: CalvornDisplay; ids: readonly string[] }) {
  if (display.devices.length === 0) return <TerminalLines lines={["NO DEVICES FOUND"]} />;
  return (
    <TerminalRows
      count={display.devices.length}
      cursor={display.cursorIndex}
      row={(index) => {
        const device = display.devices[index] as CalvornDisplay["devices"][number];
        const level = signalLevel(device.rssi);
        const atCursor = index === display.cursorIndex;
        const selected = device.id === display.selectedDeviceId;
        return (
          <div
            key={ids[index]}
            id={ids[index]}
            role="option"
            aria-selected={atCursor}
            className={`rc-calvorn-row${atCursor ? " is-cursor" : ""}${selected ? " is-selected" : ""}`}
          >
            <span className="rc-calvorn-mark" aria-hidden="true">
              {atCursor ? ">" : "\u00a0"}
            </span>
            <span className="rc-calvorn-device">
              <span className="rc-calvorn-device-name">{device.name ?? device.id}</span>
              <span className="rc-calvorn-device-id">{device.id}</span>
            </span>
            <span className="rc-calvorn-signal" aria-label={`Signal strength ${level} of 4`}>
              [{"|".repeat(level)}
              {".".repeat(4 - level)}]
            </span>
          </div>
        );
      }}
    />
  );
}

function MenuView({ display, ids }: { display: CalvornDisplay; ids: readonly string[] }) {
  if (display.visibleItems.length === 0) return <TerminalLines lines={["NO MENU ITEMS"]} />;
  return (
    <TerminalRows
      count={display.visibleItems.length}
      cursor={display.cloudCursorIndex}
      row={(index) => {
        const item = display.visibleItems[index] as CalvornDisplay["visibleItems"][number];
        const atCursor = index === display.cloudCursorIndex;
        return (
          <div
            key={ids[index]}
            id={ids[index]}
            role="option"
            aria-selected={atCursor}
            className={`rc-calvorn-row${atCursor ? " is-cursor" : ""}`}
          >
            <span className="rc-calvorn-mark" aria-hidden="true">
              {atCursor ? ">" : "\u00a0"}
            </span>
            <span className="rc-calvorn-item-label">{item.label}</span>
            <span className="rc-calvorn-row-label">{item.rowLabel ?? ""}</span>
          </div>
        );
      }}
    />
  );
}

function InputView({ display, label }: { display: CalvornDisplay; label: string }) {
  const invalid = display.inputDraft !== "" && !display.inputIsValid;
  return (
    <>
      <TerminalLines lines={display.activeInput?.input.prompt ?? []} />
      <div
        className={`rc-calvorn-entry ${display.inputIsValid ? "is-valid" : "is-incomplete"}`}
        role="textbox"
        aria-readonly="true"
        aria-label={`${label} input`}
        aria-invalid={invalid}
      >
        <span className="rc-calvorn-mark" aria-hidden="true">
          {">"}
        </span>
        <span className="rc-calvorn-draft">{display.inputDraft}</span>
        <span className="rc-calvorn-caret" aria-hidden="true">
          _
        </span>
      </div>
    </>
  );
}

function PaymentView({ display, label }: { display: CalvornDisplay; label: string }) {
  const intent = display.paymentIntent;
  return (
    <>
      <TerminalLines lines={[euros(intent), label, expiryLine(intent)]} />
      {display.paymentQr !== null ? (
        <PaymentQrCode matrix={display.paymentQr} />
      ) : (
        <TerminalLines lines={["[ERR] QR UNAVAILABLE"]} />
      )}
      <TerminalLines lines={["[ ENTER ] CHECK PAYMENT"]} />
    </>
  );
}

/** The head and body of the view shown. */
function viewContent(display: CalvornDisplay, ids: ViewIds): [string, ReactNode] {
  const device = display.cloudDeviceName;
  const label = display.activeItem.label;
  const itemHead = (suffix: string) => `${device} // ${label} // ${suffix}`;
  switch (display.view) {
    case "roster":
      return ["CALVORN NETWORK", <RosterView display={display} ids={ids.devices} />];
    case "request":
      return [
        "CALVORN NETWORK // REQUEST",
        <>
          <TerminalLines
            lines={[
              "CHAT REQUEST",
              `FROM // ${display.incomingRequest?.sender.name ?? "UNKNOWN"}`,
              "ACCEPT?",
            ]}
          />
          <TerminalSwitch
            label="Chat request response"
            upper="ACCEPT"
            lower="DECLINE"
            isUpper={display.incomingRequestAccepted}
          />
        </>,
      ];
    case "transit":
      return [
        display.transit?.heading ?? "CALVORN NETWORK // LINK",
        <DataShuttle operation={display.transit?.operation ?? "REQUEST // WAIT"} />,
      ];
    case "menu":
      return [
        [device, ...display.menuPath.map((item) => item.label)].join(" // "),
        <MenuView display={display} ids={ids.items} />,
      ];
    case "input":
      return [itemHead("INPUT"), <InputView display={display} label={label} />];
    case "toggle":
      return [
        itemHead("TOGGLE"),
        <>
          <TerminalLines lines={[label]} />
          <TerminalSwitch
            label={`${label} state`}
            upper="ON"
            lower="OFF"
            isUpper={display.toggleDraft}
          />
        </>,
      ];
    case "payment":
      return [itemHead("PAYMENT"), <PaymentView display={display} label={label} />];
    default:
      return [itemHead("RESULT"), <TerminalLines lines={display.feedback} />];
  }
}

interface ViewIds {
  devices: readonly string[];
  items: readonly string[];
}

/** Scrolls `list` by the least amount that shows all of `row`. */
function revealRow(list: HTMLElement, row: HTMLElement): void {
  const top = row.offsetTop - list.offsetTop;
  const bottom = top + row.offsetHeight;
  if (top < list.scrollTop) list.scrollTop = top;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
}

/**
 * `CalvornTerminal`: the keyboard-only display of the proximity network. It
 * keeps no state; every remote text is rendered as text.
 */
export function CalvornTerminal({ display, calvornMenuRef }: CalvornTerminalProps) {
  const listRef = useRef<HTMLDivElement | null>(null);
  const ids = useMemo<ViewIds>(
    () => ({
      devices: rowDomIds(
        "rc-calvorn-device-",
        display.devices.map((device) => device.id),
      ),
      items: rowDomIds(
        "rc-calvorn-cloud-",
        display.visibleItems.map((item) => item.id),
      ),
    }),
    [display.devices, display.visibleItems],
  );
  const activeDescendant =
    display.view === "roster"
      ? ids.devices[display.cursorIndex]
      : display.view === "menu"
        ? ids.items[display.cloudCursorIndex]
        : undefined;

  // The list moves by the cursor only: the wheel does not scroll it.
  useEffect(() => {
    const list = listRef.current;
    if (list === null) return;
    const swallow = (event: WheelEvent) => event.preventDefault();
    list.addEventListener("wheel", swallow, { passive: false });
    return () => list.removeEventListener("wheel", swallow);
  }, []);

  useEffect(() => {
    const list = listRef.current;
    if (list === null || activeDescendant === undefined) return;
    const row = list.ownerDocument.getElementById(activeDescendant);
    if (row !== null && list.contains(row)) revealRow(list, row);
  }, [activeDescendant, display.cursorIndex, display.cloudCursorIndex]);

  const [head, body] = viewContent(display, ids);
  return (
    <div
      className={`rc-calvorn-terminal is-${display.view}`}
      role="listbox"
      tabIndex={-1}
      aria-label={terminalLabels[display.view] ?? "Calvorn Cloud Menu"}
      aria-busy={display.view === "transit"}
      aria-activedescendant={activeDescendant}
      ref={(element) => {
        calvornMenuRef.current = element;
      }}
    >
      <Head>{head}</Head>
      <div className="rc-calvorn-body" ref={listRef}>
        {body}
      </div>
      <CalvornSoftKeys pressed={display.pressedSoftKey} />
    </div>
  );
}
