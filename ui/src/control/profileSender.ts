import { canEmit, type LinkSocket, type ProfileCommand } from "../link";

/**
 * Sends `command` only when it will reach the hub: the socket is connected
 * and its gate passes this very command at this moment (a switch-off passes
 * where a switch-on may not). The gate drops refused commands silently, so a
 * caller that flips a switch or a latch on what it sent asks first; on false
 * nothing was sent and nothing may change.
 */
export function sendIfPassing(
  socket: LinkSocket | null | undefined,
  command: ProfileCommand,
): boolean {
  if (socket === null || socket === undefined || !canEmit(socket, "profile_command", command)) {
    return false;
  }
  socket.emit("profile_command", command);
  return true;
}
