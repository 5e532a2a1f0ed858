import { useSvgSafeId } from "./svgSafeId";

export interface GlassRingProps {
  className?: string;
}

/**
 * The ring in the socket of a glass button: a faint track and a lit arc. The
 * arc's length and turn are the stylesheet's (a short arc at rest, a longer
 * one on hover, the full ring on a live button); `pathLength` 100 lets it
 * state them in per cent.
 */
export function GlassRing({ className }: GlassRingProps) {
  const id = `${useSvgSafeId()}-ring`;
  return (
    <svg
      className={className ? `glass-ring ${className}` : "glass-ring"}
      viewBox="0 0 40 40"
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <linearGradient id={id} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#00ff88" />
          <stop offset="1" stopColor="#00d4ff" />
        </linearGradient>
      </defs>
      <circle className="glass-ring-track" cx="20" cy="20" r="18.5" />
      <circle
        className="glass-ring-arc"
        cx="20"
        cy="20"
        r="18.5"
        pathLength={100}
        stroke={`url(#${id})`}
      />
    </svg>
  );
}
