import type { ReactNode } from "react";
import { TestDriveAction } from "./TestDriveAction";

export interface TestDriveFootProps {
  label: string;
  value: ReactNode;
  /** Which clock the value's times are in, when it has times. */
  clock?: string;
  error?: string;
  action: string;
  actionDisabled: boolean;
  onAction: () => void;
}

/** The dialog's foot: what is chosen so far, the FREE tag and the next step. */
export function TestDriveFoot({
  label,
  value,
  clock,
  error,
  action,
  actionDisabled,
  onAction,
}: TestDriveFootProps) {
  return (
    <div className="test-drive-foot">
      <div className="test-drive-summary">
        <span className="test-drive-summary-label">{label}</span>
        <span className="test-drive-summary-value">
          {value}
          {clock !== undefined && <span className="test-drive-summary-clock">{clock}</span>}
        </span>
        {error !== undefined && (
          <span className="test-drive-error" role="alert">
            {error}
          </span>
        )}
      </div>
      <span className="test-drive-free">FREE</span>
      <TestDriveAction label={action} disabled={actionDisabled} onAction={onAction} />
    </div>
  );
}
