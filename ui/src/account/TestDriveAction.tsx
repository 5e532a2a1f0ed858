import { ChevronRight } from "lucide-react";
import { GlassButton } from "../foundation/glass";
import { soundService } from "../foundation/sound";

export interface TestDriveActionProps {
  label: string;
  disabled?: boolean;
  /** False for an action that ends rather than leads on. */
  chevron?: boolean;
  onAction: () => void;
}

/** The dialog's next-step key: a glass button with its label and, leading on, a right chevron. */
export function TestDriveAction({
  label,
  disabled = false,
  chevron = true,
  onAction,
}: TestDriveActionProps) {
  return (
    <GlassButton
      className="test-drive-action"
      disabled={disabled}
      onMouseEnter={() => soundService.playHover()}
      onMouseLeave={() => soundService.playUnhover()}
      onClick={onAction}
    >
      <span className="glass-button-title">{label}</span>
      {chevron && <ChevronRight className="glass-button-chevron" aria-hidden="true" />}
    </GlassButton>
  );
}
