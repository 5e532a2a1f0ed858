import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import { SiteMap } from "./SiteMap";
import { initialView } from "./view";
import { readStoredView, storeView } from "./viewStore";

const details = () => screen.getByRole("complementary", { name: "Selection details" });
const searchField = () => screen.getByRole("combobox", { name: "Search structure or district" });

function search(text: string) {
  fireEvent.change(searchField(), { target: { value: text } });
}

describe("site map", () => {
  beforeEach(() => {
    observeAudio();
    storeView(initialView());
  });

  it("opens on the senate house, and finds a structure by its code in lower case", () => {
    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    expect(within(details()).getByRole("heading").textContent).toBe("SENATE HOUSE");
    search("bld-m01");
    const list = screen.getByRole("listbox", { name: "Map search results" });
    fireEvent.click(within(list).getByText("TESSIROD ATELIER"));
    expect(searchField()).toHaveProperty("value", "");
    expect(within(details()).getByText("TESSIROD ON SITE")).toBeTruthy();
    expect(readStoredView()).toMatchObject({ buildingId: "tessirod-atelier", zoom: 12 });
    expect(screen.getByText("CENTER 35E / 62N // ZOOM 12.00")).toBeTruthy();
  });

  it("says when nothing matches", () => {
    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    search("zzz");
    expect(screen.getByText("NO MATCHING PARK OBJECTS")).toBeTruthy();
  });

  it.each([
    ["custodia-command", "ASSIGNED TESSIROD"],
    ["tessirod-atelier", "TESSIROD ON SITE"],
  ])("offers the robot's control from %s (%s)", (id, title) => {
    storeView({ ...initialView(), districtId: null, buildingId: id });
    const open = vi.fn();
    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={open} />);
    expect(within(details()).getByText(title)).toBeTruthy();
    fireEvent.click(within(details()).getByRole("button", { name: /OPEN TSD-1851 CONTROL/ }));
    expect(open).toHaveBeenCalledWith("TSD-1851");
  });

  it("offers no control key for a structure without a robot", () => {
    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    expect(within(details()).queryByRole("button", { name: /CONTROL/ })).toBeNull();
  });

  it("previews the route and keeps the view when the map is left and shown again", () => {
    storeView({ ...initialView(), buildingId: "gate-control", districtId: "pendris" });
    const first = render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    fireEvent.click(within(details()).getByRole("button", { name: /PREVIEW ROUTE/ }));
    expect(within(details()).getByText("TSD-1851 // APPROX. 370 M")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /TESSIROD/, pressed: true }));
    search("via");
    first.unmount();

    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    expect(within(details()).getByText("ILLUSTRATIVE ROUTE ACTIVE")).toBeTruthy();
    expect(screen.getByRole("button", { name: /TESSIROD/, pressed: false })).toBeTruthy();
    expect(searchField()).toHaveProperty("value", "");
  });

  it("undoes one thing per Escape and then leaves", () => {
    storeView({ ...initialView(), routeTargetId: "senate-house" });
    const onBack = vi.fn();
    render(<SiteMap onBack={onBack} onSelectSectorTessirod={() => {}} />);
    search("via");
    const escape = () => fireEvent.keyDown(window, { key: "Escape" });
    escape();
    expect(searchField()).toHaveProperty("value", "");
    escape();
    expect(within(details()).queryByText("ILLUSTRATIVE ROUTE ACTIVE")).toBeNull();
    escape();
    expect(within(details()).getByText("D-01 // DISTRICT OVERVIEW")).toBeTruthy();
    escape();
    expect(within(details()).getByText("SELECT A DISTRICT OR BUILDING")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape", repeat: true });
    expect(onBack).not.toHaveBeenCalled();
    escape();
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  it("still draws the selected structure with the buildings layer off", () => {
    storeView({
      ...initialView(),
      buildingId: "forum-hall",
      layers: { roads: true, buildings: false, tessirod: true },
    });
    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    const drawn = [...document.querySelectorAll(".tm-structure")].map((g) =>
      g.getAttribute("data-id"),
    );
    expect(drawn).toEqual(["forum-hall"]);
  });
});
