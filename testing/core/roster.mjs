// The robots, presence, profiles and badges of the core stand-in: the world
// that the account routes answer from. One fleet belongs to each stand-in
// state and lives as long as it; tests reach it with `fleetOf(core.state)`
// to take a robot offline, give an account another roster, and so on.
//
// Roster rows are written the way the service writes them (snake-case
// aliases, roles, a `kind`), so the page's parsing is exercised for real.

/** The badge the demo account wears. */
export const DEMO_BADGE_ID = "8c3f2d1e-6b5a-4f7e-9d8c-2a1b0c9d8e7f";

const PALETTE = ["#0A0F0E", "#00FF88", "#00D4FF", "#DFE4E1", "#FF4757"];

/**
 * The demo badge: a ring around a diamond with a bright core and a red notch,
 * 64 x 64 palette indices row by row. Drawn from arithmetic so that it is the
 * same on every run.
 */
function demoBadgePixels() {
  const pixels = [];
  const centre = 31.5;
  for (let y = 0; y < 64; y += 1) {
    for (let x = 0; x < 64; x += 1) {
      const dx = x - centre;
      const dy = y - centre;
      const radius = Math.hypot(dx, dy);
      const diamond = Math.abs(dx) + Math.abs(dy);
      let index = 0;
      if (radius >= 24 && radius < 30) index = dx > 8 && dy > 8 ? 4 : 1;
      else if (diamond < 6) index = 3;
      else if (diamond < 18) index = 2;
      pixels.push(index);
    }
  }
  return pixels;
}

/** Every robot the stand-in knows, by id, with its presence. */
function demoRobots() {
  return [
    {
      kind: "tessirod",
      tessirod_id: "TSD-9651",
      display_name: "Pelkor",
      unit_class: "Field Tessirod",
      operational_status: "operational",
      presence: "online",
    },
    {
      kind: "tessirod",
      tessirod_id: "TSD-1851",
      display_name: "Greshawk",
      unit_class: "Field Tessirod",
      operational_status: "in service",
      presence: "offline",
    },
    {
      kind: "tessirod",
      tessirod_id: "TSD-1847",
      display_name: "Varn",
      unit_class: "Relay Tessirod",
      operational_status: "operational",
      presence: "online",
    },
    {
      kind: "tessirod",
      tessirod_id: "TSD-2210",
      display_name: "Osric",
      unit_class: "Survey Tessirod",
      operational_status: "operational",
      presence: "offline",
    },
    {
      // A device of the proximity network: on the account's list, but no robot.
      kind: "trellan",
      id: "TRL-0412",
      display_name: "Harbour Kiosk",
      presence: "online",
    },
  ];
}

/** Which robots an account reaches and how, unless a test gives it another list. */
const DEMO_MEMBERSHIPS = [
  { id: "TSD-9651", roles: ["operator"] },
  { id: "TSD-1847", roles: ["operator", "registrar"] },
  { id: "TSD-1851", roles: ["registrar"], access_detail: "Registrar desk 4" },
  { id: "TSD-2210", roles: ["operator"] },
  { id: "TRL-0412", roles: ["operator"] },
];

const PRESENCE = new Set(["online", "offline"]);

function presenceOf(status) {
  if (!PRESENCE.has(status))
    throw new RangeError(`presence must be "online" or "offline": ${status}`);
  return status;
}

export function createFleet() {
  let robots;
  let memberships;
  let profiles;
  let badges;

  const reset = () => {
    robots = new Map(demoRobots().map((robot) => [robot.tessirod_id ?? robot.id, robot]));
    memberships = new Map();
    profiles = new Map();
    badges = new Map([
      [DEMO_BADGE_ID, { id: DEMO_BADGE_ID, pixels: demoBadgePixels(), palette: [...PALETTE] }],
    ]);
  };
  reset();

  return {
    /** The roster rows of an account, in the service's order. */
    rosterFor(subject) {
      const list = memberships.get(subject) ?? DEMO_MEMBERSHIPS;
      const rows = [];
      for (const membership of list) {
        if (membership.row) {
          rows.push(membership.row);
          continue;
        }
        const robot = robots.get(membership.id);
        if (!robot) continue;
        // Presence is the status route's business; the roster carries the
        // robot's operational state only.
        const { presence: _presence, ...row } = robot;
        rows.push({
          ...row,
          roles: membership.roles,
          ...(membership.access_detail ? { access_detail: membership.access_detail } : {}),
          image: null,
        });
      }
      return rows;
    },

    /** The presence record of a robot, or null for an unknown id. */
    statusOf(id) {
      const robot = robots.get(id);
      return robot ? { id, connectionStatus: robot.presence } : null;
    },

    /** The profile answer of an account. */
    profileFor(account) {
      return {
        supertokens_id: account.subject,
        name: account.name ?? null,
        email: account.email ?? null,
        activeMarquelleId: DEMO_BADGE_ID,
        ...profiles.get(account.subject),
      };
    },

    /** The badge artwork, or null; ids compare without case, as UUIDs do. */
    badge(id) {
      return badges.get(id.toLowerCase()) ?? null;
    },

    // Test controls.

    /** Takes a robot online or offline. */
    setPresence(id, status) {
      const robot = robots.get(id);
      if (!robot) throw new RangeError(`unknown robot: ${id}`);
      robot.presence = presenceOf(status);
    },

    /**
     * Gives an account its own list: entries `{ id, roles, access_detail? }`
     * name known robots; `{ row }` is sent exactly as given, malformed or not.
     */
    setRoster(subject, entries) {
      memberships.set(subject, entries);
    },

    /** Fields that replace those of an account's profile answer. */
    setProfile(subject, fields) {
      profiles.set(subject, fields);
    },

    /** Adds or replaces a badge artwork, sent exactly as given. */
    setBadge(artwork) {
      badges.set(String(artwork.id).toLowerCase(), artwork);
    },

    /** Back to the demo world. */
    reset,
  };
}

const fleets = new WeakMap();

/** The fleet of a stand-in state, made on first use. */
export function fleetOf(state) {
  let fleet = fleets.get(state);
  if (!fleet) {
    fleet = createFleet();
    fleets.set(state, fleet);
  }
  return fleet;
}
