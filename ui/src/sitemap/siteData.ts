// The recorded plan of the Tormvale technopark: districts, roads, structures
// and the robot marker, fixed in the page. Nothing is fetched; the map shows
// what was recorded on one day and says so.

import type {
  RobotMarker,
  SiteBuilding,
  SiteDistrict,
  SiteRoad,
  SiteStatus,
  StructureAccess,
  StructureShape,
  StructureTelemetry,
} from "./types";

export const siteWidth = 200;
export const siteHeight = 400;

export const statusLabels: Readonly<Record<SiteStatus, string>> = {
  operational: "OPERATIONAL",
  limited: "LIMITED PROGRAMME",
  maintenance: "MAINTENANCE",
  restricted: "RESTRICTED",
};

export const siteDistricts: readonly SiteDistrict[] = [
  {
    id: "hestra",
    code: "D-01",
    name: "REGIO HESTRA",
    role: "CIVIC AND GOVERNMENT CORE",
    description:
      "The central civic district containing the Senate, Custodia command, Forum, and principal public squares.",
    path: "M76 144 H124 L144 165 V226 L124 250 H76 L56 226 V166 Z",
    label: { x: 100, y: 240 },
    focus: { x: 100, y: 199, zoom: 1.72 },
    status: "operational",
    areaLabel: "0.91 HA",
    imagePosition: "52% 34%",
  },
  {
    id: "borvia",
    code: "D-02",
    name: "REGIO BORVIA",
    role: "ARENA AND PUBLIC EVENTS",
    description:
      "Arena infrastructure for exhibitions, sport, public demonstrations, and controlled competition events.",
    path: "M145 143 L192 132 V251 H152 L134 228 V166 Z",
    label: { x: 170, y: 242 },
    focus: { x: 166, y: 195, zoom: 1.64 },
    status: "limited",
    areaLabel: "0.82 HA",
    imagePosition: "75% 40%",
  },
  {
    id: "vestrin",
    code: "D-03",
    name: "REGIO VESTRIN",
    role: "INDUSTRY AND LOGISTICS",
    description:
      "Production halls, robotics workshops, heavy production, stores, and internal freight operations.",
    path: "M8 8 H96 V133 L80 150 H8 Z",
    label: { x: 43, y: 133 },
    focus: { x: 52, y: 78, zoom: 1.46 },
    status: "operational",
    areaLabel: "1.31 HA",
    imagePosition: "25% 35%",
  },
  {
    id: "tovenna",
    code: "D-04",
    name: "REGIO TOVENNA",
    role: "AGRICULTURE AND WATER",
    description:
      "Greenhouses, feed systems, water preparation, and food infrastructure supporting animals and residents.",
    path: "M104 8 H192 V124 L174 142 H104 Z",
    label: { x: 154, y: 132 },
    focus: { x: 150, y: 74, zoom: 1.48 },
    status: "maintenance",
    areaLabel: "1.24 HA",
    imagePosition: "65% 30%",
  },
  {
    id: "sardil",
    code: "D-05",
    name: "REGIO SARDIL",
    role: "PRESTIGE RESIDENTIAL",
    description:
      "A quiet, restrained residential quarter with low-density, higher-class hovane compounds.",
    path: "M8 143 H57 L68 157 V213 L56 228 H8 Z",
    label: { x: 34, y: 216 },
    focus: { x: 35, y: 183, zoom: 1.94 },
    status: "restricted",
    areaLabel: "0.54 HA",
    imagePosition: "18% 45%",
  },
  {
    id: "olmera",
    code: "D-06",
    name: "REGIO OLMERA",
    role: "WORKING RESIDENTIAL",
    description:
      "The largest district: dense affordable housing for working families, mechanics, and technopark staff.",
    path: "M80 258 L104 247 L128 257 H192 V335 L174 342 H78 V278 Z",
    label: { x: 136, y: 336 },
    focus: { x: 135, y: 302, zoom: 1.4 },
    status: "operational",
    areaLabel: "1.62 HA",
    imagePosition: "72% 66%",
  },
  {
    id: "pendris",
    code: "D-07",
    name: "REGIO PENDRIS",
    role: "ARRIVAL AND ACCESS",
    description:
      "The Tormvale gates, access control, guest reception, parking, and inbound service checkpoints.",
    path: "M8 346 H70 L83 358 H173 L192 344 V392 H8 Z",
    label: { x: 100, y: 386 },
    focus: { x: 101, y: 369, zoom: 1.72 },
    status: "operational",
    areaLabel: "0.84 HA",
    imagePosition: "50% 83%",
  },
  {
    id: "quarvel",
    code: "D-08",
    name: "REGIO QUARVEL",
    role: "MIXED RESIDENTIAL",
    description:
      "A middle-class quarter of family hovane, garages, small workshops, and creative suburban yards.",
    path: "M8 236 H59 L76 252 V338 H8 Z",
    label: { x: 39, y: 327 },
    focus: { x: 39, y: 287, zoom: 1.55 },
    status: "operational",
    areaLabel: "0.72 HA",
    imagePosition: "22% 66%",
  },
];

export const siteRoads: readonly SiteRoad[] = [
  {
    id: "via-principalis",
    name: "VIA PRINCIPALIS",
    kind: "primary",
    label: { x: 105, y: 105, rotate: 88 },
    path: "M100 0 C98 54 103 105 100 145 M100 256 C98 294 99 326 101 350",
  },
  {
    id: "decumanus",
    name: "DECUMANUS TORMVALAE",
    kind: "primary",
    label: { x: 19, y: 151, rotate: -3 },
    path: "M0 157 C34 150 59 154 78 168 C92 178 109 178 125 167 C148 151 171 151 200 158",
  },
  {
    id: "forum-ring",
    name: "FORUM RING",
    kind: "ring",
    path: "M100 153 C126 153 146 174 146 201 C146 230 126 252 100 256 C74 252 54 230 54 201 C54 174 74 153 100 153 Z",
  },
  {
    id: "via-vestrin",
    name: "VIA VESTRIN",
    kind: "secondary",
    label: { x: 47, y: 116, rotate: 70 },
    path: "M69 174 C71 146 76 112 76 73 C76 48 65 31 52 20",
  },
  {
    id: "via-tovenna",
    name: "VIA TOVENNA",
    kind: "secondary",
    label: { x: 158, y: 110, rotate: -70 },
    path: "M131 174 C143 146 180 135 182 105 C184 75 184 43 176 20",
  },
  {
    id: "via-olmera",
    name: "VIA OLMERA",
    kind: "secondary",
    label: { x: 127, y: 276, rotate: 2 },
    path: "M101 254 C102 270 114 278 134 277 C164 276 181 295 176 319 C171 344 145 358 111 354 C89 351 72 339 70 320",
  },
  {
    id: "via-porta",
    name: "VIA PORTA",
    kind: "primary",
    label: { x: 106, y: 378, rotate: 90 },
    path: "M101 351 L101 400",
  },
];

/** The structures drawn a little larger than the rest: the places people come to see. */
export const featuredStructures: readonly string[] = [
  "colosseum-arena",
  "tessirod-atelier",
  "greenhouse-alpha",
  "gate-control",
];

/** A structure as recorded: its footprint's centre and size, before it is drawn at robot scale. */
interface RecordedStructure {
  id: string;
  code: string;
  districtId: string;
  name: string;
  category: string;
  shape: StructureShape;
  status: SiteStatus;
  access: StructureAccess;
  address: string;
  centre: [number, number];
  /** The recorded footprint's width and height in metres. */
  footprint: [number, number];
  robotIds?: string[];
  description: string;
  functions: [string, string, string];
  imagePosition: string;
  telemetry: [string, string, string, string];
}

const recorded: RecordedStructure[] = [
  {
    id: "senate-house",
    code: "BLD-C01",
    districtId: "hestra",
    name: "SENATE HOUSE",
    category: "CIVIC GOVERNANCE",
    shape: "court",
    status: "operational",
    access: "public",
    address: "Forum Principalis 01",
    centre: [100, 195.5],
    footprint: [30, 21],
    description:
      "Primary assembly chamber for technopark governance, planning, and public programme review.",
    functions: ["Senate chamber", "Public hearings", "Civic planning"],
    imagePosition: "50% 32%",
    telemetry: ["GRID / 93%", "23.8°C / 48%", "MESH 04 / LIVE", "14 JULIUS 3148 // 21:46"],
  },
  {
    id: "custodia-command",
    code: "BLD-C02",
    districtId: "hestra",
    name: "CUSTODIA COMMAND",
    category: "PARK OPERATIONS",
    shape: "block",
    status: "restricted",
    access: "restricted",
    address: "Forum Principalis 04",
    centre: [82.5, 217.5],
    footprint: [13, 19],
    robotIds: ["TSD-1851"],
    description:
      "Operations room that coordinates park security, Tessirod dispatch, and incident response.",
    functions: ["Unit dispatch", "Security watch", "Incident desk"],
    imagePosition: "44% 38%",
    telemetry: ["GRID / 97%", "21.9°C / 41%", "MESH 01 / LIVE", "14 JULIUS 3148 // 21:44"],
  },
  {
    id: "forum-hall",
    code: "BLD-C03",
    districtId: "hestra",
    name: "FORUM HALL",
    category: "PUBLIC ASSEMBLY",
    shape: "block",
    status: "operational",
    access: "public",
    address: "Forum Principalis 07",
    centre: [119, 219],
    footprint: [16, 12],
    description: "Covered hall for public meetings, exhibitions, and seasonal markets.",
    functions: ["Town meetings", "Exhibitions", "Market days"],
    imagePosition: "58% 38%",
    telemetry: ["GRID / 88%", "22.6°C / 50%", "MESH 04 / LIVE", "14 JULIUS 3148 // 21:45"],
  },
  {
    id: "colosseum-arena",
    code: "BLD-K01",
    districtId: "borvia",
    name: "COLOSSEUM ARENA",
    category: "EVENT COMPLEX",
    shape: "arena",
    status: "limited",
    access: "public",
    address: "Via Borvia 01",
    centre: [166.5, 190],
    footprint: [31, 34],
    description:
      "Oval arena for demonstrations, competitions, and the technopark's largest public events.",
    functions: ["Robot trials", "Public events", "Competitions"],
    imagePosition: "78% 38%",
    telemetry: ["GRID / 61%", "19.4°C / 55%", "MESH 06 / LIMITED", "14 JULIUS 3148 // 21:31"],
  },
  {
    id: "event-hangar",
    code: "BLD-K02",
    districtId: "borvia",
    name: "EVENT HANGAR",
    category: "STAGING AND SERVICE",
    shape: "block",
    status: "maintenance",
    access: "staff",
    address: "Via Borvia 08",
    centre: [167, 224.5],
    footprint: [22, 15],
    description: "Staging hangar where event rigs, stages, and arena equipment are prepared.",
    functions: ["Rig staging", "Equipment store", "Crew service"],
    imagePosition: "76% 46%",
    telemetry: ["GRID / 34%", "17.2°C / 62%", "MESH 06 / OFFLINE", "14 JULIUS 3148 // 20:58"],
  },
  {
    id: "tessirod-atelier",
    code: "BLD-M01",
    districtId: "vestrin",
    name: "TESSIROD ATELIER",
    category: "ROBOTICS WORKSHOP",
    shape: "block",
    status: "operational",
    access: "staff",
    address: "Via Vestrin 14",
    centre: [34.5, 62],
    footprint: [29, 18],
    robotIds: ["TSD-1851"],
    description:
      "Robotics workshop where Tessirod units are built, upgraded, calibrated, and serviced.",
    functions: ["Unit assembly", "Upgrades and QA", "Calibration bay"],
    imagePosition: "22% 18%",
    telemetry: ["GRID / 91%", "22.1°C / 39%", "MESH 02 / LIVE", "14 JULIUS 3148 // 21:47"],
  },
  {
    id: "production-hall",
    code: "BLD-M02",
    districtId: "vestrin",
    name: "PRODUCTION HALL",
    category: "HEAVY PRODUCTION",
    shape: "block",
    status: "operational",
    access: "staff",
    address: "Via Vestrin 22",
    centre: [40.5, 91],
    footprint: [33, 14],
    description: "Heavy production hall for printed shells, frames, and drive assemblies.",
    functions: ["Shell printing", "Frame welding", "Drive assembly"],
    imagePosition: "24% 24%",
    telemetry: ["GRID / 86%", "24.9°C / 35%", "MESH 02 / LIVE", "14 JULIUS 3148 // 21:42"],
  },
  {
    id: "logistics-depot",
    code: "BLD-M03",
    districtId: "vestrin",
    name: "LOGISTICS DEPOT",
    category: "STORAGE AND FREIGHT",
    shape: "block",
    status: "operational",
    access: "staff",
    address: "Via Vestrin 31",
    centre: [43, 116],
    footprint: [26, 12],
    description: "Central store and freight depot for parts, supplies, and internal deliveries.",
    functions: ["Parts store", "Freight dock", "Internal delivery"],
    imagePosition: "26% 30%",
    telemetry: ["GRID / 79%", "18.6°C / 44%", "MESH 03 / LIVE", "14 JULIUS 3148 // 21:40"],
  },
  {
    id: "greenhouse-alpha",
    code: "BLD-R01",
    districtId: "tovenna",
    name: "GREENHOUSE ALPHA",
    category: "CONTROLLED AGRICULTURE",
    shape: "greenhouse",
    status: "operational",
    access: "staff",
    address: "Via Tovenna 05",
    centre: [151, 43],
    footprint: [40, 18],
    description: "Climate-controlled greenhouse growing vegetables and fodder for the park.",
    functions: ["Vegetable beds", "Fodder crops", "Seed nursery"],
    imagePosition: "66% 14%",
    telemetry: ["GRID / 82%", "27.3°C / 71%", "MESH 05 / LIVE", "14 JULIUS 3148 // 21:43"],
  },
  {
    id: "water-preparation",
    code: "BLD-R02",
    districtId: "tovenna",
    name: "WATER PREPARATION",
    category: "WATER SYSTEMS",
    shape: "block",
    status: "maintenance",
    access: "restricted",
    address: "Via Tovenna 12",
    centre: [154.5, 74],
    footprint: [19, 16],
    description: "Filtration and treatment plant that prepares water for residents and crops.",
    functions: ["Filtration", "Treatment", "Irrigation supply"],
    imagePosition: "68% 22%",
    telemetry: ["GRID / 52%", "16.8°C / 80%", "MESH 05 / LIMITED", "14 JULIUS 3148 // 21:12"],
  },
  {
    id: "feed-laboratory",
    code: "BLD-R03",
    districtId: "tovenna",
    name: "FEED LABORATORY",
    category: "ANIMAL SUPPORT",
    shape: "block",
    status: "operational",
    access: "staff",
    address: "Via Tovenna 18",
    centre: [147, 101.5],
    footprint: [22, 13],
    description: "Laboratory that blends and tests animal feed for the park's livestock.",
    functions: ["Feed blending", "Quality tests", "Animal care"],
    imagePosition: "64% 28%",
    telemetry: ["GRID / 77%", "20.5°C / 52%", "MESH 05 / LIVE", "14 JULIUS 3148 // 21:38"],
  },
  {
    id: "hovane-listrane",
    code: "BLD-D01",
    districtId: "sardil",
    name: "HOVANE LISTRANE",
    category: "PRESTIGE RESIDENCE",
    shape: "court",
    status: "restricted",
    access: "residents",
    address: "Via Sardil 03",
    centre: [31.5, 175],
    footprint: [25, 20],
    description: "Walled residential compound around a private garden court.",
    functions: ["Private residence", "Garden court", "Guest wing"],
    imagePosition: "16% 42%",
    telemetry: ["GRID / 95%", "22.4°C / 46%", "MESH 07 / PRIVATE", "14 JULIUS 3148 // 21:41"],
  },
  {
    id: "quiet-court",
    code: "BLD-D02",
    districtId: "sardil",
    name: "QUIET COURT",
    category: "RESIDENTIAL COMMONS",
    shape: "court",
    status: "operational",
    access: "residents",
    address: "Via Sardil 09",
    centre: [33.5, 200],
    footprint: [21, 16],
    description: "Shared courtyard and reading rooms for the residents of the quarter.",
    functions: ["Courtyard", "Reading rooms", "Residents' hall"],
    imagePosition: "18% 48%",
    telemetry: ["GRID / 90%", "21.7°C / 49%", "MESH 07 / LIVE", "14 JULIUS 3148 // 21:39"],
  },
  {
    id: "insula-workers",
    code: "BLD-I01",
    districtId: "olmera",
    name: "WORKERS INSULA",
    category: "AFFORDABLE RESIDENTIAL",
    shape: "court",
    status: "operational",
    access: "residents",
    address: "Via Olmera 11",
    centre: [106.5, 297],
    footprint: [27, 24],
    description: "Dense apartment block around a shared court for working families.",
    functions: ["Family flats", "Shared court", "Laundry rooms"],
    imagePosition: "54% 64%",
    telemetry: ["GRID / 84%", "22.9°C / 53%", "MESH 08 / LIVE", "14 JULIUS 3148 // 21:37"],
  },
  {
    id: "mechanics-yard",
    code: "BLD-I02",
    districtId: "olmera",
    name: "MECHANICS YARD",
    category: "COMMUNITY WORKSHOP",
    shape: "block",
    status: "operational",
    access: "public",
    address: "Via Olmera 18",
    centre: [151.5, 292.5],
    footprint: [20, 15],
    description: "Open workshop where residents repair vehicles, tools, and household machines.",
    functions: ["Repair benches", "Tool library", "Training bay"],
    imagePosition: "74% 62%",
    telemetry: ["GRID / 80%", "20.1°C / 47%", "MESH 08 / LIVE", "14 JULIUS 3148 // 21:36"],
  },
  {
    id: "service-commons",
    code: "BLD-I03",
    districtId: "olmera",
    name: "SERVICE COMMONS",
    category: "DISTRICT SERVICES",
    shape: "block",
    status: "operational",
    access: "public",
    address: "Via Olmera 24",
    centre: [146.5, 320],
    footprint: [17, 14],
    description: "District services: clinic hours, post, canteen, and the residents' office.",
    functions: ["Clinic hours", "Canteen", "Residents' office"],
    imagePosition: "72% 70%",
    telemetry: ["GRID / 87%", "22.0°C / 45%", "MESH 08 / LIVE", "14 JULIUS 3148 // 21:35"],
  },
  {
    id: "garage-cooperative",
    code: "BLD-G01",
    districtId: "quarvel",
    name: "GARAGE COOPERATIVE",
    category: "SMALL WORKSHOPS",
    shape: "block",
    status: "operational",
    access: "residents",
    address: "Via Quarvel 06",
    centre: [37.5, 265.5],
    footprint: [25, 13],
    description: "Row of shared garages and small workshops run by the quarter's cooperative.",
    functions: ["Shared garages", "Small workshops", "Parts exchange"],
    imagePosition: "20% 60%",
    telemetry: ["GRID / 83%", "19.8°C / 51%", "MESH 09 / LIVE", "14 JULIUS 3148 // 21:34"],
  },
  {
    id: "makers-court",
    code: "BLD-G02",
    districtId: "quarvel",
    name: "MAKERS COURT",
    category: "CREATIVE COMMONS",
    shape: "court",
    status: "operational",
    access: "public",
    address: "Via Quarvel 13",
    centre: [37.5, 295],
    footprint: [21, 18],
    description: "Courtyard of studios for crafts, printing, and creative projects.",
    functions: ["Craft studios", "Print room", "Open yard"],
    imagePosition: "22% 66%",
    telemetry: ["GRID / 89%", "21.2°C / 48%", "MESH 09 / LIVE", "14 JULIUS 3148 // 21:33"],
  },
  {
    id: "family-hovane",
    code: "BLD-G03",
    districtId: "quarvel",
    name: "FAMILY HOVANE",
    category: "MIXED RESIDENTIAL",
    shape: "court",
    status: "operational",
    access: "residents",
    address: "Via Quarvel 21",
    centre: [35.5, 319.5],
    footprint: [23, 17],
    description: "Family houses around a shared garden with play and work yards.",
    functions: ["Family houses", "Shared garden", "Play yard"],
    imagePosition: "20% 72%",
    telemetry: ["GRID / 92%", "22.2°C / 50%", "MESH 09 / LIVE", "14 JULIUS 3148 // 21:32"],
  },
  {
    id: "gate-control",
    code: "BLD-P01",
    districtId: "pendris",
    name: "GATE CONTROL",
    category: "ACCESS CONTROL",
    shape: "gate",
    status: "operational",
    access: "restricted",
    address: "Porta Tormvalae 01",
    centre: [101, 367.5],
    footprint: [26, 9],
    description: "The main gate with access control for people, vehicles, and deliveries.",
    functions: ["Access control", "Vehicle checks", "Delivery gate"],
    imagePosition: "50% 86%",
    telemetry: ["GRID / 98%", "20.7°C / 43%", "MESH 10 / LIVE", "14 JULIUS 3148 // 21:48"],
  },
  {
    id: "visitor-reception",
    code: "BLD-P02",
    districtId: "pendris",
    name: "VISITOR RECEPTION",
    category: "GUEST SERVICES",
    shape: "block",
    status: "operational",
    access: "public",
    address: "Porta Tormvalae 03",
    centre: [44.5, 368.5],
    footprint: [21, 13],
    description: "Reception hall where guests register, meet their hosts, and collect passes.",
    functions: ["Guest registry", "Visitor passes", "Waiting lounge"],
    imagePosition: "24% 86%",
    telemetry: ["GRID / 90%", "21.5°C / 46%", "MESH 10 / LIVE", "14 JULIUS 3148 // 21:46"],
  },
  {
    id: "mobility-hub",
    code: "BLD-P03",
    districtId: "pendris",
    name: "MOBILITY HUB",
    category: "PARKING AND TRANSFER",
    shape: "block",
    status: "operational",
    access: "public",
    address: "Porta Tormvalae 06",
    centre: [154, 368.5],
    footprint: [30, 15],
    description: "Parking deck and transfer point for shuttles and delivery vehicles.",
    functions: ["Parking deck", "Shuttle stop", "Charging bays"],
    imagePosition: "76% 86%",
    telemetry: ["GRID / 74%", "19.9°C / 52%", "MESH 10 / LIVE", "14 JULIUS 3148 // 21:45"],
  },
];

const round2 = (value: number) => Math.round(value * 100) / 100;

/**
 * The drawn size of a structure. Every structure is drawn at robot scale so
 * that the marker and the buildings read together: the civic core at 2 x 1 m
 * (the command post upright), featured structures with a 1 m long side, the
 * rest 0.8 m, all 0.6 m across, the long side lying as the recorded one.
 */
export function displaySize(
  id: string,
  districtId: string,
  [width, height]: readonly [number, number],
): { width: number; height: number } {
  if (districtId === "hestra") {
    return id === "custodia-command" ? { width: 1, height: 2 } : { width: 2, height: 1 };
  }
  const long = featuredStructures.includes(id) ? 1 : 0.8;
  const short = 0.6;
  return width >= height ? { width: long, height: short } : { width: short, height: long };
}

/** The month of the records is shown in its Latin spelling. */
const latinRecordedTime = (text: string) => text.replace("JULIUS", "IULIUS");

function drawnStructure(structure: RecordedStructure): SiteBuilding {
  const [cx, cy] = structure.centre;
  const { width, height } = displaySize(structure.id, structure.districtId, structure.footprint);
  const [power, climate, network, recordedAt] = structure.telemetry;
  const telemetry: StructureTelemetry = {
    power,
    climate,
    network,
    recordedAt: latinRecordedTime(recordedAt),
  };
  return {
    id: structure.id,
    code: structure.code,
    districtId: structure.districtId,
    name: structure.name,
    category: structure.category,
    description: structure.description,
    x: round2(cx - width / 2),
    y: round2(cy - height / 2),
    width,
    height,
    shape: structure.shape,
    status: structure.status,
    access: structure.access,
    address: structure.address,
    areaM2: round2(width * height),
    functions: structure.functions,
    imagePosition: structure.imagePosition,
    robotIds: structure.robotIds ?? [],
    telemetry,
  };
}

/** The 22 structures, in data order. */
export const siteBuildings: readonly SiteBuilding[] = recorded.map(drawnStructure);

export const robotMarkers: readonly RobotMarker[] = [
  {
    id: "TSD-1851",
    label: "ATELIER UNIT",
    x: 35.6,
    y: 62.7,
    heading: 124,
    status: "active",
    buildingId: "tessirod-atelier",
  },
];

export const buildingCentre = (building: SiteBuilding) => ({
  x: building.x + building.width / 2,
  y: building.y + building.height / 2,
});
