import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import { SiteMap } from "./SiteMap";
import { initialView, viewReadout } from "./view";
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

  it("walks the results with the arrow keys and chooses one with Enter", () => {
    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    search("via");
    const field = searchField();
    const list = screen.getByRole("listbox", { name: "Map search results" });
    const options = within(list).getAllByRole("option");
    const pointed = () =>
      options.findIndex((option) => option.id === field.getAttribute("aria-activedescendant"));
    expect(pointed()).toBe(-1);
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(pointed()).toBe(1);
    expect(options[1]?.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    fireEvent.keyDown(field, { key: "ArrowUp" });
    // Up from the first wraps round to the last.
    expect(pointed()).toBe(options.length - 1);
    const last = options.at(-1)?.querySelector(".tm-result-primary")?.textContent;
    fireEvent.keyDown(field, { key: "Enter" });
    expect(field).toHaveProperty("value", "");
    expect(within(details()).getByRole("heading").textContent).toBe(last);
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

describe("site map pan and zoom input", () => {
  // The animation frames the screen asks for, run only when a test says so.
  let frames: FrameRequestCallback[];

  beforeEach(() => {
    observeAudio();
    frames = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      frames.push(callback);
      return frames.length;
    });
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
  });

  const runFrame = () =>
    act(() => {
      for (const callback of frames.splice(0)) callback(performance.now());
    });
  const readout = () => document.querySelector(".tm-readout")?.textContent;

  /** The map at zoom 4 on the park's centre, its stage 450 px high: a drag moves 0.25 m per pixel. */
  function openAtZoom4() {
    storeView({ ...initialView(), zoom: 4 });
    render(<SiteMap onBack={() => {}} onSelectSectorTessirod={() => {}} />);
    const svg = document.querySelector<SVGSVGElement>(".tm-svg");
    if (svg === null) throw new Error("no plan");
    vi.spyOn(svg, "getBoundingClientRect").mockReturnValue(
      DOMRect.fromRect({ x: 0, y: 0, width: 700, height: 450 }),
    );
    return svg;
  }

  const wheel = (svg: SVGSVGElement, deltaY: number) =>
    fireEvent(svg, new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true }));

  it.each<{
    name: string;
    moves: [number, number][];
    notches: number[];
    center: { x: number; y: number };
    zoom: number;
  }>([
    {
      name: "a drag ends where the pointer ended",
      moves: [
        [310, 300],
        [330, 310],
        [340, 320],
      ],
      notches: [],
      center: { x: 90, y: 195 },
      zoom: 4,
    },
    {
      name: "wheel notches add up, in and out",
      moves: [],
      notches: [-100, -100, 100],
      center: { x: 100, y: 200 },
      zoom: 4 * 1.18,
    },
    {
      name: "a touchpad's small steps make a fraction of a notch each",
      moves: [],
      notches: [-5, -20, -25],
      center: { x: 100, y: 200 },
      zoom: 4 * 1.18 ** 0.5,
    },
    {
      name: "a drag and a wheel turn in the same frame both arrive",
      moves: [[260, 300]],
      notches: [-100],
      center: { x: 110, y: 200 },
      zoom: 4 * 1.18,
    },
  ])("gathers a frame's input into one new view: $name", ({ moves, notches, center, zoom }) => {
    const svg = openAtZoom4();
    fireEvent.pointerDown(svg, { pointerId: 1, button: 0, clientX: 300, clientY: 300 });
    for (const [clientX, clientY] of moves) {
      fireEvent.pointerMove(svg, { pointerId: 1, clientX, clientY });
    }
    for (const deltaY of notches) wheel(svg, deltaY);
    // Nothing is drawn before the frame, and the frame is asked for once.
    expect(frames).toHaveLength(1);
    expect(readout()).toBe("CENTER 100E / 200N // ZOOM 4.00");

    runFrame();
    const view = readStoredView();
    expect(view.center.x).toBeCloseTo(center.x, 6);
    expect(view.center.y).toBeCloseTo(center.y, 6);
    expect(view.zoom).toBeCloseTo(zoom, 6);
    expect(readout()).toBe(viewReadout(view));
  });

  it("starts afresh after a frame: the next moves count from where the last one ended", () => {
    const svg = openAtZoom4();
    fireEvent.pointerDown(svg, { pointerId: 1, button: 0, clientX: 300, clientY: 300 });
    fireEvent.pointerMove(svg, { pointerId: 1, clientX: 340, clientY: 300 });
    runFrame();
    expect(readStoredView().center.x).toBeCloseTo(90, 6);
    fireEvent.pointerMove(svg, { pointerId: 1, clientX: 300, clientY: 300 });
    expect(frames).toHaveLength(1);
    runFrame();
    expect(readStoredView().center).toEqual({ x: 100, y: 200 });
    // After the release a move drags nothing and asks for no frame.
    fireEvent.pointerUp(svg, { pointerId: 1, clientX: 300, clientY: 300 });
    fireEvent.pointerMove(svg, { pointerId: 1, clientX: 200, clientY: 200 });
    expect(frames).toHaveLength(0);
  });
});
