// Test doubles for the control hooks' tests: a connected socket behind an
// emit gate whose verdict the test sets, and sounds that are only counted.
// Only test files import this module.

import { EmitGate, isStopCommand, type LinkSocket, type ProfileCommand } from "../link";
import { FakeSocket } from "../link/testSupport";

/** A connected fake socket behind a gate; `gate.pass` decides what gets through. */
export function gatedSocket() {
  const socket = new FakeSocket();
  socket.connected = true;
  // `stops` lets switch-offs and the brake through while `pass` is false, as
  // the lease gate does while the profiles are being synchronised.
  const gate = { pass: true, stops: false };
  new EmitGate(
    socket,
    (event, payload) =>
      gate.pass || (gate.stops && event === "profile_command" && isStopCommand(payload)),
  );
  const socketRef: { current: LinkSocket | null } = { current: socket };
  /** The `profile_command` payloads that passed the gate since the last call. */
  const commands = (): ProfileCommand[] =>
    socket.takeSent("profile_command").map((sent) => sent.args[0] as ProfileCommand);
  return { socket, gate, socketRef, commands };
}

/** Sounds that record their cues in order. */
export function countedSounds() {
  const played: string[] = [];
  return {
    played,
    playClick: () => played.push("click"),
    playWarning: () => played.push("warning"),
  };
}
