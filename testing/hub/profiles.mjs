// The hardware profiles of the simulated robots: what the hub sends as
// `hardware_profiles` (the `profile` records) and what each profile does to the
// simulated robot (the `action`, which stays inside the hub). The workshop
// stand-in binds the control screen's controls to these ids through
// `demoBindings`, so that a demo setup drives the demo robot.

const lightLevels = [100, 75, 50, 25];
const stripPositions = [1, 2, 3, 4];

function lightProfiles(light, label) {
  const entries = lightLevels.map((level) => ({
    profile: { id: `${light}.${level}`, label: `${label} ${level}%`, mode: "pwm" },
    action: { type: "light", light, level },
  }));
  entries.push({
    profile: { id: `${light}.off`, label: `${label} OFF`, mode: "pwm" },
    action: { type: "light", light, level: 0 },
  });
  return entries;
}

function stripProfiles(light, label) {
  const entries = stripPositions.map((position) => ({
    profile: { id: `${light}.${position}`, label: `${label} ${position}`, mode: "data_stream" },
    action: { type: "strip", light, position },
  }));
  entries.push({
    profile: { id: `${light}.off`, label: `${label} OFF`, mode: "data_stream" },
    action: { type: "strip", light, position: 0 },
  });
  return entries;
}

/** Every profile of a demo robot, in the order the hub lists them. */
export const demoProfiles = Object.freeze([
  {
    profile: { id: "motion.forward", label: "Forward", mode: "axis", system: true },
    action: { type: "drive", direction: "forward" },
  },
  {
    profile: { id: "motion.reverse", label: "Reverse", mode: "axis", system: true },
    action: { type: "drive", direction: "reverse" },
  },
  {
    profile: { id: "motion.left", label: "Turn left", mode: "axis", system: true },
    action: { type: "drive", direction: "left" },
  },
  {
    profile: { id: "motion.right", label: "Turn right", mode: "axis", system: true },
    action: { type: "drive", direction: "right" },
  },
  {
    profile: { id: "motion.brake", label: "Brake", mode: "axis", system: true },
    action: { type: "brake" },
  },
  ...lightProfiles("headlight_1", "Low beam"),
  ...lightProfiles("headlight_2", "High beam"),
  ...stripProfiles("auxlight_1", "LED strip 1"),
  ...stripProfiles("auxlight_2", "LED strip 2"),
  {
    profile: { id: "arm.angle", label: "Arm", mode: "servo", servo_mode: "hold" },
    action: { type: "servo-angle" },
  },
  {
    profile: {
      id: "arm.stow",
      label: "Arm stowed",
      mode: "servo",
      servo_mode: "pulse",
      duration_ms: 400,
    },
    action: { type: "servo-position", angle: 20 },
  },
  {
    profile: {
      id: "arm.raise",
      label: "Arm raised",
      mode: "servo",
      servo_mode: "pulse",
      duration_ms: 400,
    },
    action: { type: "servo-position", angle: 160 },
  },
  {
    profile: { id: "beacon.on", label: "Beacon on", mode: "data_stream" },
    action: { type: "beacon", on: true },
  },
  {
    profile: { id: "beacon.off", label: "Beacon off", mode: "data_stream" },
    action: { type: "beacon", on: false },
  },
]);

/**
 * The control setup that drives a demo robot: each control of the control
 * screen's catalogue bound to the profile of the same name.
 */
export const demoBindings = Object.freeze({
  "motion.forward": "motion.forward",
  "motion.reverse": "motion.reverse",
  "motion.left": "motion.left",
  "motion.right": "motion.right",
  "motion.brake": "motion.brake",
  "servo.position_1": "arm.stow",
  "servo.position_2": "arm.raise",
  "servo.angle": "arm.angle",
  ...Object.fromEntries(
    ["headlight_1", "headlight_2"].flatMap((light) =>
      [...lightLevels, "off"].map((level) => [`${light}.${level}`, `${light}.${level}`]),
    ),
  ),
  ...Object.fromEntries(
    ["auxlight_1", "auxlight_2"].flatMap((light) =>
      [...stripPositions, "off"].map((position) => [
        `${light}.${position}`,
        `${light}.${position}`,
      ]),
    ),
  ),
});

/** The `rules` of a `hardware_profiles` event: fresh copies of the profile records. */
export function profileRules(entries) {
  return entries.map((entry) => ({ ...entry.profile }));
}

/** The action of the profile `id` among `entries`, or null. */
export function actionOf(entries, id) {
  return entries.find((entry) => entry.profile.id === id)?.action ?? null;
}
