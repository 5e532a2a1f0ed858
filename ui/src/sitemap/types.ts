// The site map's records: the recorded plan of the technopark in site metres
// (x from 0 in the west to 200 in the east, y from 0 in the north to 400 in
// the south) and the view the operator looks at it through.

export type SiteStatus = "operational" | "limited" | "maintenance" | "restricted";

export interface SitePoint {
  x: number;
  y: number;
}

export interface SiteDistrict {
  id: string;
  code: string;
  name: string;
  role: string;
  description: string;
  /** SVG path in site metres. */
  path: string;
  label: SitePoint;
  focus: SitePoint & { zoom: number };
  status: SiteStatus;
  areaLabel: string;
  /** CSS background position into the recorded site picture. */
  imagePosition: string;
}

export type RoadKind = "primary" | "secondary" | "ring";

export interface SiteRoad {
  id: string;
  name: string;
  path: string;
  kind: RoadKind;
  label?: SitePoint & { rotate: number };
}

export type StructureShape = "block" | "court" | "arena" | "greenhouse" | "gate";
export type StructureAccess = "public" | "staff" | "residents" | "restricted";

export interface StructureTelemetry {
  power: string;
  climate: string;
  network: string;
  recordedAt: string;
}

export interface SiteBuilding {
  id: string;
  code: string;
  districtId: string;
  name: string;
  category: string;
  description: string;
  /** The footprint as drawn: robot scale, centred on the recorded footprint. */
  x: number;
  y: number;
  width: number;
  height: number;
  shape: StructureShape;
  status: SiteStatus;
  access: StructureAccess;
  address: string;
  areaM2: number;
  functions: readonly [string, string, string];
  imagePosition: string;
  robotIds: readonly string[];
  telemetry: StructureTelemetry;
}

export interface RobotMarker {
  id: string;
  label: string;
  x: number;
  y: number;
  /** Degrees clockwise from north. */
  heading: number;
  status: string;
  buildingId: string;
}

export interface MapLayers {
  roads: boolean;
  buildings: boolean;
  tessirod: boolean;
}

export interface SiteMapView {
  districtId: string | null;
  buildingId: string | null;
  zoom: number;
  center: SitePoint;
  layers: MapLayers;
  routeTargetId: string | null;
}
