import { markStopCommand } from "./emitGate";
import type { LinkSocket, ProfileBindings, ProfileCommand } from "./types";

/** The drive directions Up, Down, Left and Right, in the order they are stopped. */
export const motionControls = [
  "motion.forward",
  "motion.reverse",
  "motion.left",
  "motion.right",
] as const;

export const brakeControl = "motion.brake";

/**
 * Sends one `profile_command` through the socket's gate. Nothing is sent
 * without a connected socket or a profile id; `value` is on the wire only
 * when given, because the robot reads its presence as a setting.
 */
export function sendProfileCommand(
  socket: LinkSocket | null | undefined,
  profileId: string | null | undefined,
  enabled: boolean,
  value?: number,
): void {
  const command = profileCommand(profileId, enabled, value);
  if (command !== null && socket?.connected === true) socket.emit("profile_command", command);
}

function profileCommand(
  profileId: string | null | undefined,
  enabled: boolean,
  value?: number,
): ProfileCommand | null {
  if (typeof profileId !== "string" || profileId === "") return null;
  return value === undefined
    ? { profile_id: profileId, enabled }
    : { profile_id: profileId, enabled, value };
}

/** Switches off the profile bound to each drive direction; unbound directions send nothing. */
export function stopAllMotion(
  socket: LinkSocket | null | undefined,
  bindings: ProfileBindings,
): void {
  if (socket === null || socket === undefined || !socket.connected) return;
  for (const control of motionControls) sendProfileCommand(socket, bindings[control], false);
}

/**
 * Engages or releases the brake. Engaging it stops the robot, so the gate
 * lets it through wherever it lets a switch-off through.
 */
export function sendBrake(
  socket: LinkSocket | null | undefined,
  bindings: ProfileBindings,
  enabled: boolean,
): void {
  const command = profileCommand(bindings[brakeControl], enabled);
  if (command === null || socket?.connected !== true) return;
  socket.emit("profile_command", enabled ? markStopCommand(command) : command);
}
