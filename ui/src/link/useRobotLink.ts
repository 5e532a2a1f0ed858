import { useEffect, useRef } from "react";
import { RobotLink, type RobotLinkInputs } from "./robotLink";

/**
 * Runs the robot link for as long as the control screen shows the robot. The
 * link is built again whenever the hub address, the session token, the robot
 * or the connection epoch changes; the callbacks and refs of the inputs are
 * stable for the screen's life, so the latest ones are read at each build
 * and never cause one by themselves.
 */
export function useRobotLink(inputs: RobotLinkInputs): void {
  const latest = useRef(inputs);
  useEffect(() => {
    latest.current = inputs;
  });
  const { hubUrl, authToken, robotId } = inputs;
  const epoch = inputs.link.connectionEpoch;
  useEffect(() => {
    const link = new RobotLink({ ...latest.current, hubUrl, authToken, robotId });
    link.start();
    return () => link.dispose();
  }, [hubUrl, authToken, robotId, epoch]);
}
