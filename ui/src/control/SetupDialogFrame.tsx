import { X } from "lucide-react";
import { useId } from "react";
import { soundService } from "../foundation/sound";

export interface SetupDialogFrameProps {
  robotName: string;
  onClose: () => void;
}

/**
 * The DEVICE SETUP dialog's frame: its head and its ways out (the close key,
 * CLOSE, a press on the backdrop, and Escape through the screen's keyboard).
 * The setup's tabs are drawn inside it by the setup editor.
 */
export function SetupDialogFrame({ robotName, onClose }: SetupDialogFrameProps) {
  const headingId = useId();
  const close = () => {
    soundService.playClick();
    onClose();
  };
  return (
    <div
      className="rc-quorvane-settings-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="rc-quorvane-settings"
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
      >
        <div className="rc-quorvane-settings-head">
          <h2 id={headingId}>DEVICE SETUP</h2>
          <p>{robotName} · STORED WITH THE TESSIROD</p>
          <button
            type="button"
            className="rc-quorvane-settings-x"
            aria-label="Close device setup"
            onClick={close}
          >
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="rc-quorvane-settings-foot">
          <button type="button" className="rc-quorvane-settings-close" onClick={close}>
            CLOSE
          </button>
        </div>
      </div>
    </div>
  );
}
