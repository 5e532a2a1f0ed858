import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeResizeObserver, fakeLayout } from "../../../test/layout";
import { GlassButton } from "./GlassButton";
import { GlassPlate } from "./GlassPlate";
import { bevelledPlatePath } from "./paths";

beforeEach(() => FakeResizeObserver.install());
afterEach(() => vi.unstubAllGlobals());

const frames = (root: Element) =>
  [...root.querySelectorAll("svg")].map((svg) => svg.getAttribute("class"));

describe("GlassButton", () => {
  it("draws no outline and no clip before its plate is measured", () => {
    render(<GlassButton className="menu-key">GO</GlassButton>);
    const button = screen.getByRole("button", { name: "GO" });
    expect(button.getAttribute("type")).toBe("button");
    expect(button.className).toBe("glass-button menu-key");
    expect(button.querySelector("svg")).toBeNull();
    expect(button.querySelector<HTMLElement>(".glass-button-plate")?.style.clipPath).toBe("");
  });

  it("once measured, clips the plate and draws glow, edge and spark on the outline", () => {
    fakeLayout({ ".glass-button-plate": { width: 200, height: 54 } });
    render(<GlassButton>GO</GlassButton>);
    const button = screen.getByRole("button", { name: "GO" });
    expect(frames(button)).toEqual([
      "glass-button-glow",
      "glass-button-edge",
      "glass-button-spark",
    ]);
    const outline = bevelledPlatePath(200, 54, 0.5);
    for (const path of button.querySelectorAll("svg path")) {
      expect(path.getAttribute("d")).toBe(outline);
    }
    expect(button.querySelector<HTMLElement>(".glass-button-plate")?.style.clipPath).toBe(
      `path("${bevelledPlatePath(200, 54, 0)}")`,
    );
  });

  it("asks its shape for the measured size and follows a resize", () => {
    const relayout = fakeLayout({ ".glass-button-plate": { width: 120, height: 60 } });
    const shape = vi.fn((w: number) => ({ facet: w > 150 ? 24 : 18 }));
    render(<GlassButton shape={shape}>GO</GlassButton>);
    expect(shape).toHaveBeenLastCalledWith(120, 60);
    const edge = () => screen.getByRole("button").querySelector(".glass-button-edge path");
    expect(edge()?.getAttribute("d")).toBe(bevelledPlatePath(120, 60, 0.5, { facet: 18 }));

    relayout({ ".glass-button-plate": { width: 240, height: 60 } });
    act(() => FakeResizeObserver.reportAll());
    expect(shape).toHaveBeenLastCalledWith(240, 60);
    expect(edge()?.getAttribute("d")).toBe(bevelledPlatePath(240, 60, 0.5, { facet: 24 }));
  });

  it("passes native button properties through and shows its picture under the light", () => {
    const onClick = vi.fn();
    render(
      <GlassButton
        aria-label="Open PELKOR"
        disabled
        picture={<img alt="" src="/x.png" />}
        onClick={onClick}
      >
        PELKOR
      </GlassButton>,
    );
    const button = screen.getByRole<HTMLButtonElement>("button", { name: "Open PELKOR" });
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    const plate = button.querySelector(".glass-button-plate");
    expect([...(plate?.children ?? [])].map((c) => c.className)).toEqual([
      "glass-button-picture",
      "glass-button-light",
      "glass-button-sheen",
    ]);
  });
});

describe("GlassPlate", () => {
  it("draws glow and edge but no spark once its pane is measured", () => {
    fakeLayout({ ".glass-plate-pane": { width: 300, height: 120 } });
    const { container } = render(<GlassPlate className="card">content</GlassPlate>);
    const plate = container.querySelector(".glass-plate.card") as HTMLElement;
    expect(frames(plate)).toEqual(["glass-plate-glow", "glass-plate-edge"]);
    expect(plate.querySelector(".glass-plate-body")?.textContent).toBe("content");
    expect(plate.querySelector<HTMLElement>(".glass-plate-pane")?.style.clipPath).toBe(
      `path("${bevelledPlatePath(300, 120, 0)}")`,
    );
  });

  it("draws nothing around an unmeasured pane", () => {
    const { container } = render(<GlassPlate>content</GlassPlate>);
    expect(container.querySelector("svg")).toBeNull();
  });
});
