import "./accountCard.css";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { deployment } from "../foundation/deployment";
import { GlassButton } from "../foundation/glass";
import { soundService } from "../foundation/sound";
import { AccountCard } from "./AccountCard";
import { CitizenName } from "./CitizenName";
import { addressOrigin, openExternalPage } from "./externalPage";
import type { MarquelleArtwork } from "./types";

export interface OperatorAccessProps {
  isAuthenticated: boolean;
  operatorName: string | null;
  marquelle: MarquelleArtwork | null;
  /** The account subject shown on the card. */
  halvaneId: string | null;
  /** Signs out when signed in, else starts a sign-in. */
  onAuthenticationToggle: () => void;
  /** The service ended the last session; shown while signed out. */
  sessionEndedByService?: boolean;
}

/** What the signed-out button says when the service, not the operator, ended the session. */
export const sessionEndedNotice = "SESSION ENDED BY SERVICE";

/**
 * The account control in the menu's top right corner. Signed out it starts a
 * sign-in; signed in it shows the operator and opens the account card.
 */
export function OperatorAccess({
  isAuthenticated,
  operatorName,
  marquelle,
  halvaneId,
  onAuthenticationToggle,
  sessionEndedByService = false,
}: OperatorAccessProps) {
  const [opened, setOpened] = useState(false);
  const control = useRef<HTMLDivElement>(null);
  const focusFrame = useRef<number | null>(null);
  const cardId = useId();

  // A sign-out closes the card for good: the next sign-in starts with it shut.
  if (!isAuthenticated && opened) setOpened(false);
  const shown = isAuthenticated && opened;

  useEffect(() => {
    if (!shown) return;
    const onPointerDown = (event: PointerEvent) => {
      if (event.target instanceof Node && control.current?.contains(event.target)) return;
      setOpened(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.repeat) return;
      // Heard before anything else on the page and consumed: on the menu the
      // root would otherwise take the same key press as "leave the program".
      event.preventDefault();
      event.stopPropagation();
      setOpened(false);
      if (focusFrame.current !== null) cancelAnimationFrame(focusFrame.current);
      focusFrame.current = requestAnimationFrame(() => {
        focusFrame.current = null;
        control.current?.querySelector<HTMLButtonElement>("button.operator-access")?.focus();
      });
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown, { capture: true });
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown, { capture: true });
    };
  }, [shown]);

  useEffect(
    () => () => {
      if (focusFrame.current !== null) cancelAnimationFrame(focusFrame.current);
    },
    [],
  );

  const press = () => {
    soundService.playClick();
    if (isAuthenticated) setOpened(!opened);
    else onAuthenticationToggle();
  };

  const openAuth = () => {
    soundService.playClick();
    setOpened(false);
    void openExternalPage(addressOrigin(deployment.signIn));
  };

  const signOut = () => {
    soundService.playClick();
    setOpened(false);
    onAuthenticationToggle();
  };

  const ended = !isAuthenticated && sessionEndedByService;
  const title = !isAuthenticated ? (
    <span className="operator-access-text">
      {ended && <span className="operator-access-notice">{sessionEndedNotice}</span>}
      <span className="glass-button-title">AUTHENTICATE</span>
    </span>
  ) : operatorName !== null ? (
    <CitizenName
      name={operatorName}
      marquelle={marquelle}
      className="glass-button-title operator-access-name"
    />
  ) : (
    <span className="glass-button-title">ONLINE</span>
  );

  return (
    <div ref={control} className="operator-access-control">
      <GlassButton
        className={
          shown ? "operator-access is-open" : ended ? "operator-access is-ended" : "operator-access"
        }
        aria-haspopup={isAuthenticated ? "dialog" : undefined}
        aria-expanded={isAuthenticated ? shown : undefined}
        aria-controls={shown ? cardId : undefined}
        onMouseEnter={() => soundService.playHover()}
        onMouseLeave={() => soundService.playUnhover()}
        onClick={press}
      >
        {title}
        {isAuthenticated ? (
          <ChevronDown
            className="glass-button-chevron operator-access-chevron"
            aria-hidden="true"
          />
        ) : (
          <ChevronRight className="glass-button-chevron" aria-hidden="true" />
        )}
      </GlassButton>
      {shown && (
        <AccountCard id={cardId} halvaneId={halvaneId} onOpenAuth={openAuth} onSignOut={signOut} />
      )}
    </div>
  );
}
