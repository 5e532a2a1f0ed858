// What the workshop stand-in keeps: each robot's control setup with its
// revision, who may edit it, and the profile list and board preset it answers
// with. A save is checked as a whole against the control vocabulary; the
// service stores exactly what it accepted and never repairs a setup, so a
// malformed one is refused outright rather than stored in part.

import { demoBindings, demoProfiles, profileRules } from "../hub/profiles.mjs";
import { demoRobots } from "../hub/roster.mjs";

/** The control ids a setup may bind, as the page's catalogue lists them. */
export const CONTROL_IDS = Object.freeze([
  "motion.forward",
  "motion.reverse",
  "motion.left",
  "motion.right",
  "motion.brake",
  "servo.position_1",
  "servo.position_2",
  "servo.angle",
  ...["headlight_1", "headlight_2"].flatMap((base) =>
    ["100", "75", "50", "25", "off"].map((setting) => `${base}.${setting}`),
  ),
  ...["auxlight_1", "auxlight_2"].flatMap((base) =>
    ["1", "2", "3", "4", "off"].map((setting) => `${base}.${setting}`),
  ),
]);

/** The keys a shortcut may use: letters and digits, without the drive keys W, A, S and D. */
export const SHORTCUT_KEYS = Object.freeze([..."BCEFGHIJKLMNOPQRTUVXYZ0123456789"]);

const SHORTCUT_ID = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;
const BEHAVIORS = ["trigger", "hold", "toggle"];
const SERVO_WIDGETS = ["native", "servo-slider"];
const CONFIG_MEMBERS = ["widgets", "bindings", "control_keys", "shortcuts"];
const MAX_PROFILE_ID = 128;
const MAX_LABEL = 48;
const MAX_SHORTCUTS = 32;
// eslint-disable-next-line no-control-regex -- labels must not carry control characters
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/;

/** The time the demo setups were saved, fixed so that tests can name it. */
export const DEMO_SAVED_AT = "2026-01-01T00:00:00.000Z";

/**
 * The setup `make run` serves for every demo robot: every control bound to
 * the hub's profile of the same name, the servo as an angle slider, and two
 * toggle shortcuts, one for a light and one for the proximity beacon.
 */
export const demoConfig = Object.freeze({
  widgets: { servo: "servo-slider" },
  bindings: { ...demoBindings },
  control_keys: {},
  shortcuts: [
    {
      id: "low-beam",
      key: "L",
      behavior: "toggle",
      profile_id: "headlight_1.100",
      off_profile_id: "headlight_1.off",
      label: "Low beam",
    },
    {
      id: "beacon",
      key: "B",
      behavior: "toggle",
      profile_id: "beacon.on",
      off_profile_id: "beacon.off",
      label: "Beacon",
    },
  ],
});

function isObject(value) {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isProfileId(value, { allowEmpty }) {
  return (
    typeof value === "string" && value.length <= MAX_PROFILE_ID && (allowEmpty || value !== "")
  );
}

function shortcutProblem(shortcut, ids, keys) {
  if (!isObject(shortcut)) return "a shortcut is not an object";
  const { id, key, behavior, profile_id: on, off_profile_id: off, label } = shortcut;
  if (typeof id !== "string" || !SHORTCUT_ID.test(id))
    return `shortcut id ${JSON.stringify(id)} is not valid`;
  if (ids.has(id)) return `shortcut id ${id} is used twice`;
  if (!SHORTCUT_KEYS.includes(key)) return `shortcut key ${JSON.stringify(key)} is not allowed`;
  if (keys.has(key)) return `shortcut key ${key} is used twice`;
  if (!BEHAVIORS.includes(behavior))
    return `shortcut behavior ${JSON.stringify(behavior)} is unknown`;
  if (!isProfileId(on, { allowEmpty: true }) || !isProfileId(off, { allowEmpty: true })) {
    return `shortcut ${id} has a profile id that is not a text of at most ${MAX_PROFILE_ID} characters`;
  }
  if (typeof label !== "string" || label.length > MAX_LABEL || CONTROL_CHARACTER.test(label)) {
    return `shortcut ${id} has a label that is not a plain text of at most ${MAX_LABEL} characters`;
  }
  ids.add(id);
  keys.add(key);
  return null;
}

/**
 * Why `config` is no setup the service would store, or null when it is one:
 * exactly the four members, a known servo widget, catalogue bindings to
 * profile ids of 1 to 128 characters, and at most 32 well-formed shortcuts
 * with unique ids and keys.
 */
export function configProblem(config) {
  if (!isObject(config)) return "config is not an object";
  const members = Object.keys(config);
  const unknown = members.find((member) => !CONFIG_MEMBERS.includes(member));
  if (unknown !== undefined) return `config member ${unknown} is unknown`;
  const missing = CONFIG_MEMBERS.find((member) => !members.includes(member));
  if (missing !== undefined) return `config member ${missing} is missing`;

  if (!isObject(config.widgets) || !SERVO_WIDGETS.includes(config.widgets.servo)) {
    return "widgets.servo must be native or servo-slider";
  }
  if (!isObject(config.bindings)) return "bindings is not an object";
  for (const [control, profile] of Object.entries(config.bindings)) {
    if (!CONTROL_IDS.includes(control)) return `binding of unknown control ${control}`;
    if (!isProfileId(profile, { allowEmpty: false })) {
      return `binding of ${control} is not a profile id of 1 to ${MAX_PROFILE_ID} characters`;
    }
  }
  if (!isObject(config.control_keys)) return "control_keys is not an object";
  if (!Array.isArray(config.shortcuts)) return "shortcuts is not a list";
  if (config.shortcuts.length > MAX_SHORTCUTS) return `more than ${MAX_SHORTCUTS} shortcuts`;
  const ids = new Set();
  const keys = new Set();
  for (const shortcut of config.shortcuts) {
    const problem = shortcutProblem(shortcut, ids, keys);
    if (problem !== null) return problem;
  }
  return null;
}

/**
 * The robots and their setups. `robots` lists `{ id, boardPreset }`; with
 * `demo` every robot starts with the demo setup at revision 1, otherwise
 * with nothing saved.
 */
export function createSetups({ robots = demoRobots, demo = false, now = Date.now } = {}) {
  const records = new Map();

  const fresh = () => {
    records.clear();
    for (const robot of robots) {
      records.set(robot.id, {
        boardPreset: robot.boardPreset ?? null,
        profiles: profileRules(demoProfiles),
        canEdit: true,
        forbidden: false,
        saved: demo
          ? { revision: 1, updatedAt: DEMO_SAVED_AT, config: structuredClone(demoConfig) }
          : null,
      });
    }
  };
  fresh();

  return {
    /** The record of a robot, or undefined for one the service does not know. */
    robot(id) {
      return records.get(id);
    },

    /** The stored document of a robot's setup, as the service sends it, or null. */
    document(id) {
      const saved = records.get(id)?.saved;
      if (!saved) return null;
      return {
        revision: saved.revision,
        updated_at: saved.updatedAt,
        ...structuredClone(saved.config),
      };
    },

    /** The revision a save must name: the stored one, 0 when nothing is stored. */
    revision(id) {
      return records.get(id)?.saved?.revision ?? 0;
    },

    /** Stores a checked config as the next revision; returns its document. */
    store(id, config) {
      const record = records.get(id);
      record.saved = {
        revision: (record.saved?.revision ?? 0) + 1,
        updatedAt: new Date(now()).toISOString(),
        config: structuredClone(config),
      };
      return this.document(id);
    },

    /** Back to the robots' first setups and rights. */
    reset: fresh,
  };
}
