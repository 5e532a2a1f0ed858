import { vi } from "vitest";

// jsdom does no layout: every offset is 0 and no element has an offset
// parent. Components that measure themselves are tested by giving chosen
// elements a box here; elements that match no rule keep jsdom's zeros.

export interface FakeBox {
  left?: number;
  top?: number;
  width?: number;
  height?: number;
  /** A selector for the nearest ancestor that is this element's offset parent. */
  parent?: string;
}

/**
 * Lays out the elements matching each selector (the first matching rule
 * wins). Returns a function that changes the boxes later, for resize tests.
 * The spies are restored with every other mock after the test.
 */
export function fakeLayout(
  rules: Record<string, FakeBox>,
): (next: Record<string, FakeBox>) => void {
  let current = rules;
  const box = (element: HTMLElement): FakeBox | undefined => {
    for (const [selector, rule] of Object.entries(current)) {
      if (element.matches(selector)) return rule;
    }
    return undefined;
  };
  const proto = HTMLElement.prototype;
  vi.spyOn(proto, "offsetLeft", "get").mockImplementation(function (this: HTMLElement) {
    return box(this)?.left ?? 0;
  });
  vi.spyOn(proto, "offsetTop", "get").mockImplementation(function (this: HTMLElement) {
    return box(this)?.top ?? 0;
  });
  vi.spyOn(proto, "offsetWidth", "get").mockImplementation(function (this: HTMLElement) {
    return box(this)?.width ?? 0;
  });
  vi.spyOn(proto, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return box(this)?.height ?? 0;
  });
  vi.spyOn(proto, "offsetParent", "get").mockImplementation(function (this: HTMLElement) {
    const parent = box(this)?.parent;
    return parent === undefined ? null : (this.parentElement?.closest(parent) ?? null);
  });
  return (next) => {
    current = next;
  };
}

type ObserverCallback = (entries: ResizeObserverEntry[], observer: ResizeObserver) => void;

/** A stand-in ResizeObserver whose reports the test sends by hand. */
export class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  readonly observed = new Set<Element>();
  disconnected = false;

  constructor(private readonly callback: ObserverCallback) {
    FakeResizeObserver.instances.push(this);
  }

  observe(target: Element): void {
    this.observed.add(target);
  }

  unobserve(target: Element): void {
    this.observed.delete(target);
  }

  disconnect(): void {
    this.disconnected = true;
    this.observed.clear();
  }

  /** Reports a change of every observed element, as the browser would after a layout. */
  report(): void {
    this.callback([], this);
  }

  /** Installs the stand-in for the current test. */
  static install(): void {
    FakeResizeObserver.instances = [];
    vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  }

  /** Reports to every observer that still watches something. */
  static reportAll(): void {
    for (const observer of FakeResizeObserver.instances) {
      if (!observer.disconnected) observer.report();
    }
  }
}
