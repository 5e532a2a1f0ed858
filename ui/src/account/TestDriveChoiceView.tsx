import type { EntityImage } from "../foundation/records";
import { demoFleet } from "./demoFleet";
import type { DemoFleetRobot } from "./rentalTypes";
import { TestDriveBay } from "./TestDriveBay";
import { TestDriveFoot } from "./TestDriveFoot";
import { TestDriveRobotCard } from "./TestDriveRobotCard";
import { TestDriveUnit } from "./TestDriveUnit";

/** The choice shows this many bays, filled from the fleet in order. */
const bayCount = 4;

export interface TestDriveChoiceViewProps {
  /** The robots' photos by robot id; a robot missing here has none yet. */
  images: ReadonlyMap<string, EntityImage | null>;
  selected: DemoFleetRobot | null;
  onSelect: (robot: DemoFleetRobot) => void;
  onContinue: () => void;
}

/** The first step of the test drive: choosing the robot. */
export function TestDriveChoiceView({
  images,
  selected,
  onSelect,
  onContinue,
}: TestDriveChoiceViewProps) {
  return (
    <div className="test-drive-view test-drive-choice">
      <p className="test-drive-context">CHOOSE A TESSIROD</p>
      <div className="test-drive-bays">
        {Array.from({ length: bayCount }, (_, index) => {
          const robot = demoFleet[index];
          if (robot === undefined) return <TestDriveBay key={`bay-${index}`} />;
          return (
            <TestDriveRobotCard
              key={robot.id}
              robot={{ ...robot, image: images.get(robot.id) ?? null }}
              selected={selected?.id === robot.id}
              onSelect={onSelect}
            />
          );
        })}
      </div>
      <TestDriveFoot
        label={selected !== null ? "SELECTED TESSIROD" : "NO TESSIROD SELECTED"}
        value={
          selected !== null ? (
            <TestDriveUnit name={selected.name} id={selected.id} />
          ) : (
            "CHOOSE ONE ABOVE"
          )
        }
        action="CHOOSE A TIME"
        actionDisabled={selected === null}
        onAction={onContinue}
      />
    </div>
  );
}
