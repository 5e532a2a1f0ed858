import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NetworkConsole, type NetworkConsoleProps } from "./NetworkConsole";
import { DEVICE, menuOf, networkForEachTest, openMenu, payFor } from "./testSupport";
import type { NetworkFixture } from "./testSupport";

let f: NetworkFixture;

networkForEachTest((made) => (f = made));

function props(overrides: Partial<NetworkConsoleProps> = {}): NetworkConsoleProps {
  const snapshot = f.network.getSnapshot();
  return {
    robotId: "TSD-9651",
    robotName: "PELKOR",
    readings: { isTessirodOnline: true, beaconAdvertising: true },
    marquelle: null,
    isCalvornScanning: snapshot.isCalvornScanning,
    showBleDevices: snapshot.showBleDevices,
    canScanCalvorn: snapshot.canScanCalvorn,
    display: snapshot.display,
    calvornMenuRef: f.network.calvornMenuRef,
    calvornScanButtonRef: f.network.calvornScanButtonRef,
    triggerBleScan: f.network.triggerBleScan,
    ...overrides,
  };
}

const hostile = '<img src=x onerror="alert(1)">';

describe("NetworkConsole", () => {
  it("shows the stand-by view, unlit, with the robot on air, and scans from its key", () => {
    const { container } = render(<NetworkConsole {...props()} />);
    expect(screen.getByRole("group", { name: "Calvorn standby" }).textContent).toContain("ON AIR");
    expect(container.firstElementChild?.className).toContain("is-unlit");
    act(() => screen.getByRole("button", { name: "Scan nearby Bluetooth devices" }).click());
    expect(f.sent()).toEqual([["control_command", { type: "system", action: "ble_scan" }]]);
  });

  it("counts the scan's listening phase up to 24 steps, then receives", () => {
    f.network.triggerBleScan();
    const { container } = render(<NetworkConsole {...props()} />);
    expect(
      screen.getByRole("button", { name: "Bluetooth local device scan active" }),
    ).toHaveProperty("disabled", true);
    expect(screen.getByRole("status").textContent).toBe("LISTENING");
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    expect(screen.getByRole("status").textContent).toBe("RECEIVING");
    expect(container.querySelectorAll(".rc-calvorn-scan-bar .is-lit")).toHaveLength(24);
  });

  it("renders device texts as text and gives rows safe, unique ids", () => {
    f.network.triggerBleScan();
    f.socket.receive("ble_roster", [
      { id: "a b\"'<x>", name: hostile, rssi: -70 },
      { id: "a b\"'<x>", rssi: -40 },
    ]);
    const { container } = render(<NetworkConsole {...props()} />);
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText(hostile)).toBeTruthy();
    const ids = [...container.querySelectorAll('[role="option"]')].map((row) => row.id);
    expect(new Set(ids).size).toBe(2);
    for (const id of ids) expect(id).toMatch(/^rc-calvorn-device-[A-Za-z0-9_-]+$/);
    const listbox = screen.getByRole("listbox", { name: "Detected Calvorn devices" });
    expect(listbox.getAttribute("aria-activedescendant")).toBe(ids[0]);
    expect(screen.getByLabelText("Signal strength 2 of 4").textContent).toBe("[||..]");
  });

  it("draws the payment's QR code as one path and never links its payload", () => {
    const payload = "https://pay.example/steal?x=1";
    payFor(f, { id: "pi", amountCents: 1250, qrPayload: payload });
    const { container } = render(<NetworkConsole {...props()} />);
    const qr = screen.getByRole("img", { name: "Calvorn payment QR code" });
    expect(qr.querySelectorAll("path")).toHaveLength(1);
    expect(container.querySelector("a")).toBeNull();
    expect(container.textContent).not.toContain(payload);
    expect(container.textContent).toContain("€ 12.50");
    expect(container.textContent).toContain("PAYMENT INTENT");
  });

  it("shows a menu item's label from a hostile device as text in the head", () => {
    openMenu(f, [{ id: "x", label: hostile, rowLabel: null, interaction: { kind: "action" } }]);
    f.socket.receive("calvorn:menu.updated", { target_id: DEVICE, menu: menuOf([]) });
    f.socket.receive("calvorn:menu.updated", {
      target_id: DEVICE,
      menu: menuOf([{ id: "x", label: hostile, rowLabel: null }]),
    });
    const { container } = render(<NetworkConsole {...props()} />);
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByText(hostile)).toBeTruthy();
  });

  it("gives the display to a held badge and disables the scan key", () => {
    render(<NetworkConsole {...props({ marquelle: <p>BADGE CARD</p> })} />);
    expect(screen.getByText("BADGE CARD")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Scan nearby Bluetooth devices" })).toHaveProperty(
      "disabled",
      true,
    );
  });

  it("draws only the rows around the cursor of a long roster, with the cursor's row always drawn", () => {
    f.network.triggerBleScan();
    f.socket.receive(
      "ble_roster",
      Array.from({ length: 256 }, (_, i) => ({ id: `D${i}`, name: `DEVICE ${i}` })),
    );
    const { container, rerender } = render(<NetworkConsole {...props()} />);
    const drawn = () => [...container.querySelectorAll("[role=option]")].map((row) => row.id);
    expect(drawn()).toHaveLength(24);
    expect(drawn()[0]).toBe("rc-calvorn-device-D0");
    // Up from the first row wraps to the last.
    f.press("ARROWUP");
    rerender(<NetworkConsole {...props()} />);
    expect(drawn()).toHaveLength(24);
    expect(drawn().at(-1)).toBe("rc-calvorn-device-D255");
    const terminal = screen.getByRole("listbox", { name: "Detected Calvorn devices" });
    expect(terminal.getAttribute("aria-activedescendant")).toBe("rc-calvorn-device-D255");
    expect(container.querySelector(".is-cursor")?.id).toBe("rc-calvorn-device-D255");
  });
});
