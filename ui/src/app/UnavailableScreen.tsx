import { useId } from "react";
import { soundService } from "../foundation/sound";

export interface UnavailableScreenProps {
  title: string;
  onBack: () => void;
}

/** A screen of a later build: it says so and leads back to the menu. */
export function UnavailableScreen({ title, onBack }: UnavailableScreenProps) {
  const headingId = useId();
  return (
    <section className="unavailable-screen" aria-labelledby={headingId}>
      <h1 id={headingId} className="unavailable-screen-title">
        {title}
      </h1>
      <p className="unavailable-screen-note">NOT AVAILABLE IN THIS BUILD YET</p>
      <button
        type="button"
        className="unavailable-screen-back"
        onMouseEnter={() => soundService.playHover()}
        onMouseLeave={() => soundService.playUnhover()}
        onClick={() => {
          soundService.playClick();
          onBack();
        }}
      >
        BACK
      </button>
    </section>
  );
}
