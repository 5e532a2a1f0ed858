import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { RobotRecord } from "../foundation/records";
import { soundService } from "../foundation/sound";
import { observeAudio } from "../../test/audio";
import { chassisPlatforms, installedConfigurations } from "./catalog";
import type { InstalledConfiguration } from "./types";
import { UpgradeWorkshop } from "./UpgradeWorkshop";
import { WorkshopScreen } from "./WorkshopScreen";

const robot = (id: string, name = "Greshawk"): RobotRecord => ({
  id,
  name,
  unitClass: "Field Tessirod",
  availability: "offline",
  accessBasis: "registrar",
  accessDetail: "",
  image: null,
});

const demo = installedConfigurations["TSD-1851"] as InstalledConfiguration;

function sounds() {
  // The first click starts the background music; jsdom cannot play it.
  observeAudio();
  return {
    warning: vi.spyOn(soundService, "playWarning").mockImplementation(() => {}),
    upgrade: vi.spyOn(soundService, "playUpgrade").mockImplementation(() => {}),
    click: vi.spyOn(soundService, "playClick").mockImplementation(() => {}),
  };
}

describe("the unavailable-profile screen", () => {
  it.each([
    { id: "TSD-9651", name: "Pelkor", unavailable: true },
    { id: "TSD-1847", name: "Varn", unavailable: true },
    { id: "tsd-1851", name: "Lower Case", unavailable: true },
    { id: "__proto__", name: "Odd", unavailable: true },
    { id: "TSD-1851", name: "Greshawk", unavailable: false },
  ])("$id: unavailable $unavailable", ({ id, name, unavailable }) => {
    sounds();
    render(<UpgradeWorkshop tessirod={robot(id, name)} onBack={() => {}} />);
    if (unavailable) {
      expect(screen.getByText("WORKSHOP PROFILE UNAVAILABLE")).toBeTruthy();
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(`${id} // ${name}`);
      expect(screen.queryByText("UPGRADE WORKSHOP")).toBeNull();
    } else {
      expect(screen.queryByText("WORKSHOP PROFILE UNAVAILABLE")).toBeNull();
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("UPGRADE WORKSHOP");
    }
  });

  it("returns to the menu by its key and by Escape", () => {
    const { click } = sounds();
    const onBack = vi.fn();
    render(<UpgradeWorkshop tessirod={robot("TSD-9651")} onBack={onBack} />);
    fireEvent.click(screen.getByRole("button", { name: /RETURN TO MAIN MENU/ }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onBack).toHaveBeenCalledTimes(2);
    expect(click).toHaveBeenCalledTimes(2);
  });
});

describe("the workshop of TSD-1851", () => {
  it("offers three body-shell upgrades and refuses the installed shell", () => {
    const { warning, upgrade } = sounds();
    render(<UpgradeWorkshop tessirod={robot("TSD-1851")} onBack={() => {}} />);
    expect(screen.getByText("03 UPGRADES AVAILABLE")).toBeTruthy();
    const group = screen.getByRole("radiogroup", { name: "BODY SHELLS options" });
    expect(within(group).getAllByRole("radio")).toHaveLength(4);
    fireEvent.click(within(group).getByRole("radio", { name: /CARVELL S2/ }));
    expect(warning).toHaveBeenCalledTimes(1);
    expect(upgrade).not.toHaveBeenCalled();
    expect(screen.getByText("NO COMPONENTS SELECTED")).toBeTruthy();
  });

  it("quotes an order, confirms it and returns to editing on the next choice", () => {
    sounds();
    render(<UpgradeWorkshop tessirod={robot("TSD-1851")} onBack={() => {}} />);
    const order = screen.getByRole("complementary", { name: "Workshop order" });
    fireEvent.click(screen.getByRole("button", { name: /MOTORS/ }));
    fireEvent.click(screen.getByRole("radio", { name: /DORRAN S330/ }));
    fireEvent.click(screen.getByRole("button", { name: /SPEAKERS/ }));
    fireEvent.click(screen.getByRole("radio", { name: /TAMBRIN H108/ }));
    expect(within(order).getByText("MOTORS // REPLACES DORRAN B210")).toBeTruthy();
    expect(within(order).getByText("INSTALLED TOTAL").nextSibling?.textContent).toBe("€353.00");
    expect(within(order).getByText("03H 45M")).toBeTruthy();
    expect(within(order).getByText("12 MONTHS")).toBeTruthy();
    fireEvent.click(within(order).getByRole("button", { name: /CONFIRM WORK ORDER/ }));
    expect(within(order).getByRole("button", { name: /REQUEST CREATED/ })).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: /TAMBRIN F96/ }));
    expect(within(order).getByRole("button", { name: /CONFIRM WORK ORDER/ })).toBeTruthy();
  });

  it("asks before discarding unsaved choices", () => {
    const { warning } = sounds();
    const onBack = vi.fn();
    render(<UpgradeWorkshop tessirod={robot("TSD-1851")} onBack={onBack} />);
    fireEvent.click(screen.getByRole("radio", { name: /CARVELL K4/ }));
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByText("DISCARD CURRENT BUILD?")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByText("DISCARD CURRENT BUILD?")).toBeNull();
    expect(onBack).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: /ESC MENU/ }));
    fireEvent.click(screen.getByRole("button", { name: "DISCARD & EXIT" }));
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(warning).toHaveBeenCalledTimes(1);
  });
});

describe("a custom chassis", () => {
  it("locks body shells and motors and asks for a fit review", () => {
    const { warning } = sounds();
    const custom = chassisPlatforms.find((platform) => platform.id === "custom")!;
    render(
      <WorkshopScreen
        onBack={() => {}}
        tessirod={robot("TSD-1851")}
        configuration={{ ...demo, platformId: "custom", customBuild: true }}
        platform={custom}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: /MOTORS/ }));
    expect(warning).toHaveBeenCalledTimes(1);
    expect(screen.getByText("PROVISIONAL TOTAL")).toBeTruthy();
    expect(screen.getByRole("button", { name: /REQUEST FIT REVIEW/ })).toBeTruthy();
    expect(
      screen.getByText("Final price requires mount, voltage, payload, and enclosure inspection."),
    ).toBeTruthy();
  });
});
