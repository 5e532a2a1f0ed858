import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { GlassRing } from "./GlassRing";

describe("GlassRing", () => {
  it("draws a track and an arc of path length 100 stroked with its own gradient", () => {
    const { container } = render(<GlassRing className="dock-ring" />);
    const svg = container.querySelector("svg") as SVGSVGElement;
    expect(svg.getAttribute("class")).toBe("glass-ring dock-ring");
    expect(svg.getAttribute("viewBox")).toBe("0 0 40 40");
    const [track, arc] = [...svg.querySelectorAll("circle")];
    expect(track?.getAttribute("r")).toBe("18.5");
    expect(arc?.getAttribute("pathLength")).toBe("100");
    const id = svg.querySelector("linearGradient")?.id ?? "";
    expect(arc?.getAttribute("stroke")).toBe(`url(#${id})`);
  });
});
