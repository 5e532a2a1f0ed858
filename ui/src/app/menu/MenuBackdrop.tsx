import { useLayoutEffect, useRef } from "react";
import { SignalRoll } from "./IdleBands";
import { paintBackdrop } from "./backdropPicture";

/** The embedded picture behind the menu. */
const heroSource = "/assets/hero.png";

/**
 * The menu's backdrop: the still layers painted once into one picture of
 * the window's size (again on every resize), and over it the signal band
 * that rolls down the left.
 */
export function MenuBackdrop() {
  const canvas = useRef<HTMLCanvasElement>(null);

  useLayoutEffect(() => {
    const element = canvas.current;
    if (element === null) return undefined;
    const hero = new Image();
    let loaded = false;
    const paint = () => {
      if (loaded) {
        paintBackdrop(element, hero, window.innerWidth, window.innerHeight, devicePixelRatio);
      }
    };
    // The picture first: until it has loaded the backdrop is the darkest
    // colour, as the stacked layers were before theirs arrived.
    hero.onload = () => {
      loaded = true;
      paint();
    };
    hero.src = heroSource;
    window.addEventListener("resize", paint);
    return () => {
      hero.onload = null;
      window.removeEventListener("resize", paint);
    };
  }, []);

  return (
    <div className="menu-backdrop" aria-hidden="true">
      <canvas ref={canvas} className="menu-backdrop-picture" />
      <div className="menu-signal">
        <SignalRoll />
      </div>
    </div>
  );
}
