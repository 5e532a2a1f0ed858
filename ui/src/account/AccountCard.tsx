import { ArrowUpRight, Check, Copy, LogOut } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { soundService } from "../foundation/sound";
import { shortAccountId } from "./accountId";
import { copyText } from "./copyText";

/** How long the id row reads COPIED after a copy. */
export const copiedMs = 1_600;

export interface AccountCardProps {
  /** The element id the account button points to. */
  id?: string;
  /** The account subject; null while the profile has not named it. */
  halvaneId: string | null;
  onOpenAuth: () => void;
  onSignOut: () => void;
}

const hoverSounds = {
  onMouseEnter: () => soundService.playHover(),
  onMouseLeave: () => soundService.playUnhover(),
};

/**
 * The small card under the account button: the account id with a copy
 * action, the sign-in service's own pages, and sign-out.
 */
export function AccountCard({ id, halvaneId, onOpenAuth, onSignOut }: AccountCardProps) {
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A copy answers later; a card closed meanwhile must not start a timer.
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
      copiedTimer.current = null;
    };
  }, []);

  const copyId = async () => {
    soundService.playClick();
    if (halvaneId === null) return;
    const done = await copyText(halvaneId);
    if (!shown.current) return;
    if (!done) {
      soundService.playWarning();
      return;
    }
    setCopied(true);
    if (copiedTimer.current !== null) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => {
      copiedTimer.current = null;
      setCopied(false);
    }, copiedMs);
  };

  const CopyIcon = copied ? Check : Copy;
  return (
    <div id={id} role="dialog" aria-label="Citizen" className="account-card">
      <button
        type="button"
        className={
          copied ? "account-card-row account-card-id is-copied" : "account-card-row account-card-id"
        }
        aria-label="Copy Halvane ID"
        disabled={halvaneId === null}
        onClick={() => void copyId()}
        {...hoverSounds}
      >
        <span className="account-card-id-text">
          <span className="account-card-label">{copied ? "COPIED" : "HALVANE ID"}</span>
          <span className="account-card-id-value">
            {halvaneId === null ? "--" : shortAccountId(halvaneId)}
          </span>
        </span>
        <CopyIcon className="account-card-icon" size={16} aria-hidden="true" />
      </button>
      <button type="button" className="account-card-row" onClick={onOpenAuth} {...hoverSounds}>
        <span className="account-card-label">TORMVALE AUTH</span>
        <ArrowUpRight className="account-card-icon" size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="account-card-row account-card-exit"
        onClick={onSignOut}
        {...hoverSounds}
      >
        <span className="account-card-label">SIGN OUT</span>
        <LogOut className="account-card-icon" size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
