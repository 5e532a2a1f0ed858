import { useId } from "react";

/**
 * An id usable inside SVG references: `url(#id)` breaks on the punctuation
 * that React puts into its generated ids, so only letters, digits, "_" and "-"
 * are kept.
 */
export function svgSafeId(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/g, "");
}

/** The component's own unique id, safe for naming its SVG definitions. */
export function useSvgSafeId(): string {
  return svgSafeId(useId());
}
