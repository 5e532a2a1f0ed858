import { describe, expect, it } from "vitest";
import { offsetWithin, type OffsetNode } from "./offsets";

function chain(...offsets: [number, number][]): OffsetNode[] {
  // Built from the outermost down: each node's offset parent is the one before it.
  const nodes: OffsetNode[] = [];
  for (const [left, top] of offsets) {
    nodes.push({
      offsetLeft: left,
      offsetTop: top,
      offsetParent: (nodes.at(-1) ?? null) as Element | null,
    });
  }
  return nodes;
}

describe("offsetWithin", () => {
  it("sums the offsets up to the ancestor, excluding the ancestor's own", () => {
    const [page, panel, head, title] = chain([5, 5], [100, 40], [28, 10], [4, 20]) as [
      OffsetNode,
      OffsetNode,
      OffsetNode,
      OffsetNode,
    ];
    expect(offsetWithin(title, panel as unknown as Element)).toEqual({ left: 32, top: 30 });
    expect(offsetWithin(head, panel as unknown as Element)).toEqual({ left: 28, top: 10 });
    expect(offsetWithin(title, null)).toEqual({ left: 137, top: 75 });
    expect(offsetWithin(page, null)).toEqual({ left: 5, top: 5 });
  });
});
