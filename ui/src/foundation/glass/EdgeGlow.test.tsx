import { render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { vi } from "vitest";
import { fakeCanvas } from "../../../test/fakeCanvas";
import { EdgeGlow } from "./EdgeGlow";

afterEach(() => {
  vi.unstubAllGlobals();
});

const glow = (props: Partial<Parameters<typeof EdgeGlow>[0]> = {}) => (
  <EdgeGlow
    className="g"
    width={200}
    height={50}
    gain={1}
    path="M0 0 L200 50"
    strokeWidth={3}
    blur={6}
    {...props}
  />
);

describe("EdgeGlow", () => {
  it("blurs the outline once as it draws it, under the edge gradient", () => {
    const records = fakeCanvas();
    const { container } = render(glow());
    const canvas = container.querySelector("canvas.g") as HTMLCanvasElement;
    expect(records.map((r) => r.strokes)).toEqual([
      [
        {
          path: "M0 0 L200 50",
          filter: "blur(6px)",
          lineWidth: 3,
          stops: [
            [0, "rgba(0, 255, 136, 0.42)"],
            [0.24, "rgba(210, 230, 222, 0.17)"],
            [0.5, "rgba(255, 255, 255, 0.13)"],
            [0.76, "rgba(208, 226, 232, 0.17)"],
            [1, "rgba(0, 212, 255, 0.46)"],
          ],
        },
      ],
    ]);
    // The picture is kept: the element itself carries no filter to work out at each redraw.
    expect(canvas.style.filter).toBe("");
    expect([canvas.style.left, canvas.style.width, canvas.style.height]).toEqual([
      "-24px",
      "248px",
      "98px",
    ]);
  });

  it("leaves the blur to the element where the canvas cannot blur", () => {
    const records = fakeCanvas({ filters: false });
    const { container } = render(glow({ blur: 5 }));
    expect(records[0]?.strokes).toHaveLength(1);
    expect(container.querySelector<HTMLCanvasElement>("canvas.g")?.style.filter).toBe("blur(5px)");
  });

  it("draws again only when what it shows changes", () => {
    const records = fakeCanvas();
    const { rerender } = render(glow());
    rerender(glow());
    rerender(glow({ width: 220 }));
    expect(records.flatMap((r) => r.strokes)).toHaveLength(2);
  });
});
