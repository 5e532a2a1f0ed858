/**
 * A drawn robot that stands in for a test-drive robot's photo while it has
 * none, or when its photo would not load.
 */
export function TestDriveGlyph() {
  return (
    <svg
      className="test-drive-glyph"
      viewBox="0 0 120 90"
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinejoin="round"
    >
      <path d="M44 20h32l6 10H38z" />
      <rect x="30" y="30" width="60" height="30" rx="4" />
      <circle cx="48" cy="45" r="5" />
      <path d="M64 42h14M64 48h10" />
      <path d="M60 20v-8M56 12h8" />
      <circle cx="38" cy="70" r="8" />
      <circle cx="82" cy="70" r="8" />
      <path d="M46 70h28M30 60l-4 10M90 60l4 10" />
    </svg>
  );
}
