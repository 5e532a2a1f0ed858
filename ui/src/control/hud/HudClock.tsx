import { useRef, useState, type CSSProperties } from "react";
import { serverClock, type ServerClock } from "../../foundation/serverClock";
import { formatTormvaleClock } from "../../foundation/tormvaleTime";
import { useSteppedAnimations } from "../../foundation/steppedAnimation";
import { useServerNow } from "../../foundation/useServerNow";
import {
  clockPanel,
  isLit,
  largeDigit,
  segmentPoints,
  segments,
  smallDigit,
  type DigitSize,
} from "./sevenSegment";

interface DigitProps {
  digit: string;
  size: DigitSize;
  x: number;
  y: number;
}

function Digit({ digit, size, x, y }: DigitProps) {
  return (
    <g transform={`translate(${x} ${y})`} data-digit={digit}>
      {segments.map((segment) => (
        <polygon
          key={segment}
          points={segmentPoints(segment, size)}
          className={isLit(digit, segment) ? "rc-hud-segment is-lit" : "rc-hud-segment"}
        />
      ))}
    </g>
  );
}

// Layout of the digit group: two large pairs around the colon, then the
// small seconds, bottom-aligned with the large digits.
const top = 28;
const colonWidth = 12;
const secondsSpacing = 10;
const pairWidth = (size: DigitSize) => size.width * 2 + size.gap;
const groupWidth =
  pairWidth(largeDigit) * 2 +
  colonWidth +
  largeDigit.gap * 2 +
  secondsSpacing +
  pairWidth(smallDigit);
const left = (clockPanel.width - groupWidth) / 2;

export interface HudClockProps {
  clock?: ServerClock;
}

/**
 * The maker-time clock, in seven-segment digits. The colon blinks once a
 * second in step with the server's whole seconds: its phase is set once at
 * mount from the server clock's milliseconds.
 */
export function HudClock({ clock = serverClock }: HudClockProps) {
  const { hours, minutes, seconds } = formatTormvaleClock(useServerNow(true, clock));
  const [phaseMs] = useState(() => ((clock.now() % 1000) + 1000) % 1000);
  // On and off for half a second each, moved by a timer at each change.
  const colon = useRef<SVGGElement>(null);
  useSteppedAnimations(colon, 500);
  const colonX = left + pairWidth(largeDigit) + largeDigit.gap;
  const minutesX = colonX + colonWidth + largeDigit.gap;
  const secondsX = minutesX + pairWidth(largeDigit) + secondsSpacing;
  const secondsY = top + largeDigit.height - smallDigit.height;
  // The slant pivots on the digits' baseline, so the group leans without drifting.
  const baseline = top + largeDigit.height;
  const slant = `translate(0 ${baseline}) skewX(${-clockPanel.slantDeg}) translate(0 ${-baseline})`;
  const colonStyle: CSSProperties = { animationDelay: `-${phaseMs}ms` };
  const pair = (text: string, size: DigitSize, x: number, y: number) => (
    <>
      <Digit digit={text[0] ?? "0"} size={size} x={x} y={y} />
      <Digit digit={text[1] ?? "0"} size={size} x={x + size.width + size.gap} y={y} />
    </>
  );
  return (
    <div className="rc-hud-module rc-hud-clock">
      <svg
        viewBox={`0 0 ${clockPanel.width} ${clockPanel.height}`}
        width={clockPanel.width}
        height={clockPanel.height}
        data-time={`${hours}:${minutes}:${seconds}`}
      >
        <text className="rc-hud-label" x={left} y={16}>
          TORMVALE TIME
        </text>
        <g transform={slant}>
          {pair(hours, largeDigit, left, top)}
          <g ref={colon} className="rc-hud-clock-colon" style={colonStyle}>
            <rect x={colonX + 4} y={top + 12} width={5} height={5} />
            <rect x={colonX + 4} y={top + 29} width={5} height={5} />
          </g>
          {pair(minutes, largeDigit, minutesX, top)}
          {pair(seconds, smallDigit, secondsX, secondsY)}
        </g>
      </svg>
    </div>
  );
}
