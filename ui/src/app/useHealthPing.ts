import { useEffect } from "react";
import { startHealthPing } from "./healthPing";

/**
 * Keeps the server clock anchored by pinging the core web service every 30 s
 * while no robot is open. With a robot open the robot link's own time
 * synchronisation anchors the clock, more tightly than an HTTP answer can;
 * when the robot is closed again the ping resumes at once.
 */
export function useHealthPing(robotOpen: boolean = false): void {
  useEffect(() => (robotOpen ? undefined : startHealthPing()), [robotOpen]);
}
