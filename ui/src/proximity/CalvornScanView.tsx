import { useEffect, useState } from "react";
import { CalvornSoftKeys } from "./CalvornTerminal";
import { mastPath, scanArtHeight, scanArtWidth, scanStepMs, scanSteps, wavePaths } from "./scanArt";

/** A pixel path drawn twice: a halo copy slightly offset, then the path. */
function HaloPath({ d, className }: { d: string; className?: string }) {
  return (
    <g className={className}>
      <path className="rc-calvorn-halo" d={d} transform="translate(0.27 0.37)" />
      <path d={d} />
    </g>
  );
}

/**
 * `CalvornScanView`: shown while the robot scans. Its progress counts whole
 * 125 ms steps from when it is shown and stops at 24 (3 s): "listening"
 * until then, "receiving" after.
 */
export function CalvornScanView() {
  const [scanProgress, setScanProgress] = useState(0);
  useEffect(() => {
    const started = performance.now();
    const timer = setInterval(() => {
      const steps = Math.min(scanSteps, Math.floor((performance.now() - started) / scanStepMs));
      setScanProgress(steps);
      if (steps >= scanSteps) clearInterval(timer);
    }, scanStepMs);
    return () => clearInterval(timer);
  }, []);
  const listening = scanProgress < scanSteps;
  return (
    <div className={`rc-calvorn-scan${listening ? " is-listening" : " is-receiving"}`}>
      <div className="rc-calvorn-head">CALVORN NETWORK // SCAN</div>
      <svg
        className="rc-calvorn-scan-art"
        viewBox={`0 0 ${scanArtWidth} ${scanArtHeight}`}
        shapeRendering="crispEdges"
        aria-hidden="true"
      >
        <HaloPath d={mastPath} />
        {wavePaths.map((d, index) => (
          <HaloPath key={index} d={d} className={`rc-calvorn-wave rc-calvorn-wave-${index}`} />
        ))}
      </svg>
      <div className="rc-calvorn-scan-status" role="status">
        {listening ? "LISTENING" : "RECEIVING"}
      </div>
      <div className="rc-calvorn-scan-bar" aria-hidden="true">
        {Array.from({ length: scanSteps }, (_, index) => (
          <span key={index} className={index < scanProgress ? "is-lit" : ""} />
        ))}
      </div>
      <CalvornSoftKeys pressed={null} />
    </div>
  );
}
