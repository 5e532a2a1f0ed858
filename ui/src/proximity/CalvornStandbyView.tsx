import { CalvornSoftKeys } from "./CalvornTerminal";

export interface CalvornStandbyProps {
  robotId: string;
  robotName: string;
  isTessirodOnline: boolean;
  /** Null while the robot has not reported its beacon. */
  beaconAdvertising: boolean | null;
  canScanCalvorn: boolean;
}

/** `CalvornStandbyView`: the robot and its state while no roster is shown. */
export function CalvornStandbyView(props: CalvornStandbyProps) {
  const { robotId, robotName, isTessirodOnline, beaconAdvertising } = props;
  const air =
    isTessirodOnline && beaconAdvertising !== null
      ? beaconAdvertising
        ? "ON AIR"
        : "OFF AIR"
      : null;
  return (
    <div className="rc-calvorn-standby" role="group" aria-label="Calvorn standby">
      <div className="rc-calvorn-head">CALVORN NETWORK</div>
      <div className="rc-calvorn-standby-row">
        <span className="rc-calvorn-device">
          <span className="rc-calvorn-device-name">{robotName === "" ? robotId : robotName}</span>
          <span className="rc-calvorn-device-id">{robotId}</span>
        </span>
        {air !== null && (
          <span className="rc-calvorn-value" key={air}>
            {air}
          </span>
        )}
      </div>
      <div className="rc-calvorn-standby-row">
        <span>STATUS</span>
        <span className="rc-calvorn-value" key={String(isTessirodOnline)}>
          {isTessirodOnline ? "ONLINE" : "OFFLINE"}
        </span>
      </div>
      <CalvornSoftKeys pressed={null} single="SCAN" dimmed={!props.canScanCalvorn} />
    </div>
  );
}
