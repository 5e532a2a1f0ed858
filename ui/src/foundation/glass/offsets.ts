/** The parts of an element that its offset chain is read from. */
export interface OffsetNode {
  offsetLeft: number;
  offsetTop: number;
  offsetParent: Element | null;
}

/**
 * The position of `element` inside `ancestor` (the page when null), summed up
 * its chain of offset parents. Offsets ignore transforms, so an entry
 * animation that slides a panel does not shift what is measured inside it.
 */
export function offsetWithin(
  element: OffsetNode,
  ancestor: Element | null,
): { left: number; top: number } {
  let left = 0;
  let top = 0;
  let node: OffsetNode | null = element;
  while (node !== null && node !== (ancestor as unknown as OffsetNode)) {
    left += node.offsetLeft;
    top += node.offsetTop;
    node = node.offsetParent as unknown as OffsetNode | null;
  }
  return { left, top };
}
