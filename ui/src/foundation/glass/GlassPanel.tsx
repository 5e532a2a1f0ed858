import {
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type HTMLAttributes,
  type ReactNode,
  type Ref,
} from "react";
import { EdgeFrame } from "./EdgeFrame";
import { offsetWithin } from "./offsets";
import { titledPanelPath } from "./paths";
import { useElementSize } from "./useElementSize";

export interface GlassPanelProps extends Omit<HTMLAttributes<HTMLElement>, "title"> {
  title: ReactNode;
  /** The heading's id, for the `aria-labelledby` of whoever the panel serves. */
  titleId?: string;
  /** What closes the head row after the title (tags, a close key). */
  headEnd?: ReactNode;
  ref?: Ref<HTMLElement>;
  children?: ReactNode;
}

interface Placement {
  titleEdge: number;
  left: number;
  top: number;
}

const unplaced: Placement = { titleEdge: 0, left: 0, top: 0 };

/**
 * A titled section of frosted glass. The glass shows a blurred copy of the
 * page's world picture, shifted by the panel's own page position so that it
 * lines up with the picture behind it; its outline steps down just after the
 * title.
 */
export function GlassPanel({
  title,
  titleId,
  headEnd,
  className,
  ref,
  children,
  ...rest
}: GlassPanelProps) {
  const panel = useRef<HTMLElement | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const { width, height } = useElementSize(panel);
  const { width: titleWidth } = useElementSize(heading);
  const [placement, setPlacement] = useState<Placement>(unplaced);

  // The caller's ref and the measuring ref point at the same section.
  const attach = useCallback(
    (element: HTMLElement | null) => {
      panel.current = element;
      if (typeof ref === "function") return ref(element);
      if (ref) ref.current = element;
    },
    [ref],
  );

  useLayoutEffect(() => {
    const section = panel.current;
    const title = heading.current;
    if (section === null || title === null) return;
    const measure = () => {
      const titleEdge = offsetWithin(title, section).left + title.offsetWidth;
      const { left, top } = offsetWithin(section, null);
      setPlacement((old) =>
        old.titleEdge === titleEdge && old.left === left && old.top === top
          ? old
          : { titleEdge, left, top },
      );
    };
    measure();
    // A resize of the window moves the panel without changing its own size.
    window.addEventListener("resize", measure);
    return () => window.removeEventListener("resize", measure);
  }, [width, height, titleWidth]);

  const ready = width > 0 && placement.titleEdge > 0;
  const clip = ready ? titledPanelPath(width, height, placement.titleEdge, 0, 0).path : null;
  const outline = ready ? titledPanelPath(width, height, placement.titleEdge, 0.5, 0).path : null;

  return (
    <section
      {...rest}
      ref={attach}
      className={className ? `glass-panel ${className}` : "glass-panel"}
    >
      <div
        className="glass-panel-glass"
        aria-hidden="true"
        style={clip ? { clipPath: `path("${clip}")` } : undefined}
      >
        <div
          className="glass-panel-world"
          style={{ transform: `translate(${-placement.left}px, ${-placement.top}px)` }}
        />
      </div>
      {outline && (
        <EdgeFrame
          className="glass-panel-outline"
          width={width}
          height={height}
          gain={1}
          draw={(edge) => (
            <path d={outline} fill="none" stroke={edge} strokeWidth={0.8} pathLength={1} />
          )}
        />
      )}
      <div className="glass-panel-head">
        <h2 id={titleId} ref={heading} className="glass-panel-title">
          {title}
        </h2>
        {headEnd}
      </div>
      {children}
    </section>
  );
}
