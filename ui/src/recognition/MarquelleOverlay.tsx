import "./recognition.css";
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useSvgSafeId } from "../foundation/glass/svgSafeId";
import { frameShape, type FrameShape } from "./overlayGeometry";
import type { Observation, ResultMessage } from "./types";

export interface MarquelleOverlayProps {
  /** The latest tracking answer, or null. */
  result: ResultMessage | null;
  /** The held badge's id, whose frames are lit. */
  heldId: string | null;
}

interface DrawnFrame {
  observation: Observation;
  shape: FrameShape;
  lit: boolean;
}

/** Frame pixels per display pixel of the drawing, measured as it is laid out. */
function useDisplayScale(frameWidth: number, frameHeight: number) {
  const ref = useRef<SVGSVGElement | null>(null);
  const [scale, setScale] = useState(1);
  useEffect(() => {
    const element = ref.current;
    if (element === null || typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(() => {
      const box = element.getBoundingClientRect();
      if (box.width > 0 && box.height > 0)
        setScale(Math.max(frameWidth / box.width, frameHeight / box.height));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [frameWidth, frameHeight]);
  return { ref, scale };
}

function LightGradient({ id, frame, middle }: { id: string; frame: DrawnFrame; middle: number }) {
  const [from, to] = frame.shape.light;
  return (
    <linearGradient
      id={id}
      gradientUnits="userSpaceOnUse"
      x1={from.x}
      y1={from.y}
      x2={to.x}
      y2={to.y}
    >
      <stop offset="0" stopColor="#00ff88" stopOpacity={middle === 0 ? 0.85 : 1} />
      <stop offset="0.5" stopColor="#ffffff" stopOpacity={middle} />
      <stop offset="1" stopColor="#00d4ff" stopOpacity={middle === 0 ? 0.85 : 1} />
    </linearGradient>
  );
}

/**
 * Every badge of the latest tracking answer framed over the video: a band
 * around each, whose two halves close in when a track first appears, lit
 * for the held badge. Frames are keyed by track id, so a followed badge
 * keeps its frame and animates once.
 */
export function MarquelleOverlay({ result, heldId }: MarquelleOverlayProps) {
  const id = useSvgSafeId();
  const frameWidth = result?.frame.frameWidth ?? 1;
  const frameHeight = result?.frame.frameHeight ?? 1;
  const { ref, scale } = useDisplayScale(frameWidth, frameHeight);
  if (result === null || result.observations.length === 0) return null;
  const frames: DrawnFrame[] = result.observations.map((observation) => ({
    observation,
    lit: observation.marquelleId === heldId,
    shape: frameShape(
      observation.corners.map((p) => ({ x: p.x * frameWidth, y: p.y * frameHeight })),
      scale,
    ),
  }));
  const viewBox = `0 0 ${frameWidth} ${frameHeight}`;
  const lit = frames.filter((frame) => frame.lit);
  return (
    <>
      {lit.length > 0 && (
        <svg
          className="rc-marquelle-glow"
          viewBox={viewBox}
          preserveAspectRatio="xMidYMid meet"
          aria-hidden="true"
        >
          {lit.map((frame) => {
            const gradient = `${id}-glow-${frame.observation.trackId}`;
            return (
              <g key={frame.observation.trackId} className="rc-marquelle-light">
                <defs>
                  <LightGradient id={gradient} frame={frame} middle={0} />
                </defs>
                <path
                  d={frame.shape.outer}
                  fill="none"
                  stroke={`url(#${gradient})`}
                  strokeWidth={3}
                  strokeOpacity={0.8}
                  vectorEffect="non-scaling-stroke"
                />
              </g>
            );
          })}
        </svg>
      )}
      <svg
        ref={ref}
        className="rc-marquelle-vision"
        viewBox={viewBox}
        preserveAspectRatio="xMidYMid meet"
        role="img"
        aria-label="Recognized Marquelle frames"
        data-stream-epoch={result.frame.streamEpoch}
      >
        <defs>
          <radialGradient id={`${id}-body`} cx="60%" cy="25%" r="90%">
            <stop offset="0" stopColor="rgb(14 24 25)" stopOpacity={0.8} />
            <stop offset="1" stopColor="rgb(5 9 10)" stopOpacity={0.86} />
          </radialGradient>
          <pattern
            id={`${id}-raster`}
            width={3 * scale}
            height={3 * scale}
            patternUnits="userSpaceOnUse"
          >
            <rect width={3 * scale} height={scale} fill="#ffffff" fillOpacity={0.045} />
            <rect y={scale} width={3 * scale} height={scale} fill="#000000" fillOpacity={0.14} />
          </pattern>
        </defs>
        {frames.map((frame) => {
          const track = frame.observation.trackId;
          const { shape } = frame;
          const band = (
            <>
              <path
                d={`${shape.outer} ${shape.inner}`}
                fillRule="evenodd"
                fill={`url(#${id}-body)`}
              />
              <path
                d={`${shape.outer} ${shape.inner}`}
                fillRule="evenodd"
                fill={`url(#${id}-raster)`}
              />
              <path
                className="rc-marquelle-inner"
                d={shape.inner}
                fill="none"
                stroke="#ffffff"
                strokeOpacity={0.12}
                strokeWidth={0.8}
                vectorEffect="non-scaling-stroke"
              />
            </>
          );
          const approach = (sign: number): CSSProperties =>
            ({
              "--approach-x": `${sign * shape.approach.x}px`,
              "--approach-y": `${sign * shape.approach.y}px`,
            }) as CSSProperties;
          return (
            <g
              key={track}
              className={`rc-marquelle-frame${frame.lit ? " is-lit" : ""}`}
              data-marquelle-id={frame.observation.marquelleId}
              data-track-id={track}
            >
              <defs>
                <clipPath id={`${id}-half-a-${track}`}>
                  <path d={shape.halves[0]} />
                </clipPath>
                <clipPath id={`${id}-half-b-${track}`}>
                  <path d={shape.halves[1]} />
                </clipPath>
                {frame.lit && (
                  <LightGradient id={`${id}-rim-${track}`} frame={frame} middle={0.14} />
                )}
              </defs>
              <g className="rc-marquelle-halves">
                <g
                  className="rc-marquelle-half"
                  clipPath={`url(#${id}-half-a-${track})`}
                  style={approach(1)}
                >
                  {band}
                </g>
                <g
                  className="rc-marquelle-half"
                  clipPath={`url(#${id}-half-b-${track})`}
                  style={approach(-1)}
                >
                  {band}
                </g>
              </g>
              <g className="rc-marquelle-band">{band}</g>
              <path
                className="rc-marquelle-rim"
                d={shape.outer}
                fill="none"
                stroke={frame.lit ? `url(#${id}-rim-${track})` : "#ffffff"}
                strokeOpacity={frame.lit ? 1 : 0.24}
                strokeWidth={1.2}
                vectorEffect="non-scaling-stroke"
              />
            </g>
          );
        })}
      </svg>
    </>
  );
}
