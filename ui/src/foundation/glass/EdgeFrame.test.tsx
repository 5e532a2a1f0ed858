import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { EdgeFrame, edgeStops } from "./EdgeFrame";

describe("EdgeFrame", () => {
  it("extends 16 px beyond its box in the box's own coordinates", () => {
    const { container } = render(
      <EdgeFrame className="f" width={200} height={50} gain={1} draw={() => null} />,
    );
    const svg = container.querySelector("svg") as SVGSVGElement;
    expect(svg.getAttribute("width")).toBe("232");
    expect(svg.getAttribute("height")).toBe("82");
    expect(svg.getAttribute("viewBox")).toBe("-16 -16 232 82");
    expect(svg.style.left).toBe("-16px");
    expect(svg.style.top).toBe("-16px");
  });

  it.each([
    [1, edgeStops.map((s) => s.opacity)],
    [1.2, [0.504, 0.204, 0.156, 0.204, 0.552]],
    [3, [1, 0.51, 0.39, 0.51, 1]],
  ])("at gain %d the stop opacities are %j, capped at 1", (gain, opacities) => {
    const { container } = render(
      <EdgeFrame width={10} height={10} gain={gain} draw={() => null} />,
    );
    const stops = [...container.querySelectorAll("stop")];
    expect(stops.map((s) => Number(s.getAttribute("stop-opacity")))).toEqual(
      opacities.map((o) => expect.closeTo(o, 6) as number),
    );
  });

  it("hands draw a reference to its own gradient, unique per frame", () => {
    const references: string[] = [];
    const { container } = render(
      <>
        {[0, 1].map((k) => (
          <EdgeFrame
            key={k}
            width={10}
            height={10}
            gain={1}
            draw={(edge) => {
              references.push(edge);
              return <path d="M0 0" stroke={edge} />;
            }}
          />
        ))}
      </>,
    );
    const ids = [...container.querySelectorAll("linearGradient")].map((g) => g.id);
    expect(ids[0]).toMatch(/^[A-Za-z0-9_-]+-edge$/);
    expect(new Set(ids).size).toBe(2);
    expect(references).toEqual(ids.map((id) => `url(#${id})`));
    expect(container.querySelector("linearGradient")?.getAttribute("x2")).toBe("10");
  });
});
