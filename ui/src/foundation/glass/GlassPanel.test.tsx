import { render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeResizeObserver, fakeLayout } from "../../../test/layout";
import { GlassPanel } from "./GlassPanel";
import { titledPanelPath } from "./paths";

beforeEach(() => FakeResizeObserver.install());
afterEach(() => vi.unstubAllGlobals());

const layout = {
  ".glass-panel": { left: 200, top: 100, width: 600, height: 300, parent: "body" },
  ".glass-panel-head": { left: 0, top: 0, width: 600, height: 58, parent: ".glass-panel" },
  ".glass-panel-title": { left: 28, top: 17, width: 150, height: 24, parent: ".glass-panel" },
};

describe("GlassPanel", () => {
  it("steps its outline down 28 px after the title's edge and clips the glass to it", () => {
    fakeLayout(layout);
    const { container } = render(
      <GlassPanel title="TEST DRIVE" titleId="td-title" headEnd={<span>DEMO STAGE</span>}>
        body
      </GlassPanel>,
    );
    const heading = screen.getByRole("heading", { level: 2, name: "TEST DRIVE" });
    expect(heading.id).toBe("td-title");
    expect(heading.nextElementSibling?.textContent).toBe("DEMO STAGE");

    // Title edge = 28 + 150 = 178; the tab falls 28 px after it at share 0.
    const outline = container.querySelector(".glass-panel-outline path");
    expect(outline?.getAttribute("d")).toBe(titledPanelPath(600, 300, 178, 0.5, 0).path);
    expect(titledPanelPath(600, 300, 178, 0.5, 0).tab).toBe(206);
    expect(container.querySelector<HTMLElement>(".glass-panel-glass")?.style.clipPath).toBe(
      `path("${titledPanelPath(600, 300, 178, 0, 0).path}")`,
    );
  });

  it("shifts its copy of the world picture by minus its page position", () => {
    fakeLayout(layout);
    const { container } = render(<GlassPanel title="T">body</GlassPanel>);
    expect(container.querySelector<HTMLElement>(".glass-panel-world")?.style.transform).toBe(
      "translate(-200px, -100px)",
    );
  });

  it("re-measures its page position when the window is resized", () => {
    const relayout = fakeLayout(layout);
    const { container } = render(<GlassPanel title="T">body</GlassPanel>);
    relayout({ ...layout, ".glass-panel": { ...layout[".glass-panel"], left: 260 } });
    window.dispatchEvent(new Event("resize"));
    return vi.waitFor(() =>
      expect(container.querySelector<HTMLElement>(".glass-panel-world")?.style.transform).toBe(
        "translate(-260px, -100px)",
      ),
    );
  });

  it("draws no outline before it and its title are measured", () => {
    const { container } = render(<GlassPanel title="T">body</GlassPanel>);
    expect(container.querySelector("svg")).toBeNull();
    expect(container.querySelector<HTMLElement>(".glass-panel-glass")?.style.clipPath).toBe("");
  });

  it("hands the caller its section and passes section properties", () => {
    const ref = createRef<HTMLElement>();
    render(
      <GlassPanel ref={ref} title="T" className="test-drive-panel" role="dialog" aria-modal="true">
        body
      </GlassPanel>,
    );
    const dialog = screen.getByRole("dialog");
    expect(ref.current).toBe(dialog);
    expect(dialog.className).toBe("glass-panel test-drive-panel");
  });
});
