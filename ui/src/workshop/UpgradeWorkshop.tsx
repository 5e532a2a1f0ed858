import "./workshop.css";
import { ArrowRight, TriangleAlert } from "lucide-react";
import { useEffect, useRef } from "react";
import type { UpgradeWorkshopProps } from "../foundation/screenProps";
import { soundService } from "../foundation/sound";
import { WorkshopScreen } from "./WorkshopScreen";
import { workshopProfile } from "./workOrder";

/**
 * The upgrade workshop of the selected robot: the workshop proper when the
 * robot's installed configuration and platform are on record, else a screen
 * that says its profile cannot be verified. No substitute data is shown.
 */
export function UpgradeWorkshop({ tessirod, onBack }: UpgradeWorkshopProps) {
  const profile = workshopProfile(tessirod.id);
  if (profile.kind === "unavailable") {
    return <WorkshopUnavailable tessirod={tessirod} onBack={onBack} />;
  }
  return (
    <WorkshopScreen
      onBack={onBack}
      tessirod={tessirod}
      configuration={profile.configuration}
      platform={profile.platform}
    />
  );
}

function WorkshopUnavailable({ tessirod, onBack }: UpgradeWorkshopProps) {
  const back = useRef<HTMLButtonElement>(null);
  useEffect(() => back.current?.focus(), []);
  useEffect(() => {
    // Escape leaves this screen as its key does; the root leaves the
    // workshop's keys to the workshop.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.repeat || event.defaultPrevented) return;
      event.preventDefault();
      soundService.playClick();
      onBack();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onBack]);
  return (
    <div className="upgrade-workshop uw-unavailable" role="alert">
      <div className="uw-unavailable-panel">
        <TriangleAlert className="uw-unavailable-icon" aria-hidden="true" />
        <p className="uw-kicker">WORKSHOP PROFILE UNAVAILABLE</p>
        <h1 className="uw-unavailable-title">{`${tessirod.id} // ${tessirod.name}`}</h1>
        <p className="uw-unavailable-text">
          The atelier could not verify this Tessirod configuration. No substitute chassis or
          component data has been loaded.
        </p>
        <button
          ref={back}
          type="button"
          className="uw-key uw-key-primary"
          onClick={() => {
            soundService.playClick();
            onBack();
          }}
        >
          RETURN TO MAIN MENU <ArrowRight aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
