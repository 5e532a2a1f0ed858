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
  if (socket === null || socket === undefined || !socket.connected) return;
  if (typeof profileId !== "string" || profileId === "") return;
  const command: ProfileCommand =
    value === undefined
      ? { profile_id: profileId, enabled }
      : { profile_id: profileId, enabled, value };
  socket.emit("profile_command", command);
}

/** Switches off the profile bound to each drive direction; unbound directions send nothing. */
export function stopAllMotion(
  socket: LinkSocket | null | undefined,
  bindings: ProfileBindings,
): void {
  if (socket === null || socket === undefined || !socket.connected) return;
  for (const control of motionControls) sendProfileCommand(socket, bindings[control], false);
}

export function sendBrake(
  socket: LinkSocket | null | undefined,
  bindings: ProfileBindings,
  enabled: boolean,
): void {
  sendProfileCommand(socket, bindings[brakeControl], enabled);
}
