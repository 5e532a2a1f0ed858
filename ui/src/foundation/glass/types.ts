/** One corner of a polygon: its position and the radius it is rounded with. */
export type Corner = readonly [x: number, y: number, radius: number];

/** The rounding and facet of a bevelled plate (see `bevelledPlatePath`). */
export interface PlateShape {
  /** Radius of the two rounded corners (top right and bottom left). */
  radius: number;
  /** Length of the 45-degree facet that cuts the top-left and bottom-right corners. */
  facet: number;
  /** Radius that softens the facet's two ends. */
  facetRadius: number;
}

/** What a glass button or plate's `shape` function may change for its size. */
export type PlateShapeFor = (width: number, height: number) => Partial<PlateShape>;

/** The outline of a titled panel with where its tab and foot steps sit. */
export interface TitledPanelGeometry {
  /** Where the top edge steps down, just after the title. */
  tab: number;
  /** Where the bottom edge steps up before its left part. */
  foot: number;
  path: string;
}

/** An element's layout size in CSS pixels. */
export interface ElementSize {
  width: number;
  height: number;
}
