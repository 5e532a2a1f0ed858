import { useState } from "react";
import { GlassButton } from "../foundation/glass";
import { soundService } from "../foundation/sound";
import type { DemoFleetRobot } from "./rentalTypes";
import { TestDriveGlyph } from "./TestDriveGlyph";

export interface TestDriveRobotCardProps {
  /** The robot with its photo, when it has one. */
  robot: DemoFleetRobot;
  selected: boolean;
  onSelect: (robot: DemoFleetRobot) => void;
}

/** One bay of the robot choice: the robot's photo, id, name and whether it can be booked. */
export function TestDriveRobotCard({ robot, selected, onSelect }: TestDriveRobotCardProps) {
  // The address that failed to load; a new address (a refreshed photo) is tried again.
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const photo = robot.image !== null && robot.image.url !== failedUrl ? robot.image.url : null;
  const { available } = robot;

  return (
    <GlassButton
      className={selected ? "test-drive-tessirod is-selected" : "test-drive-tessirod"}
      shape={() => ({ facet: 18 })}
      disabled={!available}
      aria-pressed={available ? selected : undefined}
      aria-label={`${robot.name} ${robot.id}${available ? "" : ", unavailable"}`}
      onMouseEnter={available ? () => soundService.playHover() : undefined}
      onMouseLeave={available ? () => soundService.playUnhover() : undefined}
      onClick={() => {
        soundService.playClick();
        onSelect(robot);
      }}
      picture={
        photo !== null ? (
          <img src={photo} alt="" draggable={false} onError={() => setFailedUrl(photo)} />
        ) : (
          <TestDriveGlyph />
        )
      }
    >
      <span className="test-drive-tessirod-id">{robot.id}</span>
      <span className="test-drive-tessirod-foot">
        <span className="test-drive-tessirod-name">{robot.name}</span>
        <span className="test-drive-tessirod-state">{available ? "AVAILABLE" : "UNAVAILABLE"}</span>
      </span>
    </GlassButton>
  );
}
