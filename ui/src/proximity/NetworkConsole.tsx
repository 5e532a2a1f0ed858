import "./networkConsole.css";
import type { ReactNode } from "react";
import type { FocusRef } from "./calvornNetwork";
import { CalvornScanView } from "./CalvornScanView";
import { CalvornStandbyView } from "./CalvornStandbyView";
import { CalvornTerminal } from "./CalvornTerminal";
import type { CalvornDisplay } from "./types";

export interface NetworkConsoleProps {
  robotId: string;
  robotName: string;
  readings: { isTessirodOnline: boolean; beaconAdvertising: boolean | null };
  /**
   * The card of a held badge, made by the badge scan; it takes the display
   * while it is shown. Null when no badge is held.
   */
  marquelle: ReactNode | null;
  isCalvornScanning: boolean;
  showBleDevices: boolean;
  canScanCalvorn: boolean;
  display: CalvornDisplay;
  calvornMenuRef: FocusRef;
  calvornScanButtonRef: FocusRef;
  triggerBleScan: () => void;
}

/**
 * `NetworkConsole`: the small monochrome display of the proximity network
 * with the physical scan key below it.
 */
export function NetworkConsole(props: NetworkConsoleProps) {
  const { marquelle, isCalvornScanning, showBleDevices, canScanCalvorn, calvornScanButtonRef } =
    props;
  const held = marquelle !== null;
  const terminal = !held && showBleDevices;
  const scanning = !held && !terminal && isCalvornScanning;
  const classes = [
    "rc-network-console",
    isCalvornScanning ? "is-scanning" : "",
    terminal ? "has-devices" : "",
    !held && !terminal && !scanning ? "is-unlit" : "",
  ].filter((name) => name !== "");
  let content: ReactNode;
  if (held) content = marquelle;
  else if (terminal)
    content = <CalvornTerminal display={props.display} calvornMenuRef={props.calvornMenuRef} />;
  else if (scanning) content = <CalvornScanView />;
  else
    content = (
      <CalvornStandbyView
        robotId={props.robotId}
        robotName={props.robotName}
        isTessirodOnline={props.readings.isTessirodOnline}
        beaconAdvertising={props.readings.beaconAdvertising}
        canScanCalvorn={canScanCalvorn}
      />
    );
  return (
    <section className={classes.join(" ")} aria-label="BLE proximity scanner">
      <div className="rc-network-display">{content}</div>
      <button
        type="button"
        className="rc-calvorn-key rc-scan-button"
        aria-label={
          isCalvornScanning ? "Bluetooth local device scan active" : "Scan nearby Bluetooth devices"
        }
        disabled={!canScanCalvorn || isCalvornScanning || held}
        onClick={props.triggerBleScan}
        ref={(element) => {
          calvornScanButtonRef.current = element;
        }}
      >
        <span aria-hidden="true">SCAN</span>
      </button>
    </section>
  );
}
