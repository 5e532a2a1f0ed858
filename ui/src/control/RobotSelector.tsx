import { Bot, Check } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { RobotRecord } from "../foundation/records";
import { GlassButton, GlassPlate } from "../foundation/glass";
import { soundService } from "../foundation/sound";
import { useServerNow } from "../foundation/useServerNow";
import { robotStateLabel, selectorPlacement, type LinkTone } from "./screenState";

const rosterId = "control-tessirod-roster";

/** The small glass shape of the header's plates. */
const smallShape = () => ({ radius: 5, facet: 9, facetRadius: 1.2 });

interface PortraitProps {
  robot: RobotRecord | null;
  failed: ReadonlySet<string>;
  onFail: (url: string) => void;
}

/** The robot's picture, or a robot icon when it has none or its picture did not load. */
function Portrait({ robot, failed, onFail }: PortraitProps) {
  const url = robot?.image?.url ?? null;
  return (
    <span className="active-tessirod-portrait" aria-hidden="true">
      {url !== null && !failed.has(url) ? (
        <img src={url} alt="" onError={() => onFail(url)} />
      ) : (
        <Bot size={20} />
      )}
    </span>
  );
}

export interface RobotSelectorProps {
  robots: readonly RobotRecord[];
  selectedId: string;
  onSelect: (robotId: string) => void;
  statusLabel: string;
  statusTone: LinkTone;
}

/**
 * The robot the screen shows, and with more than one robot the list to
 * switch to another. The list is drawn into the document body, so that the
 * header's clipping never cuts it, at a fixed place under the trigger.
 */
export function RobotSelector({
  robots,
  selectedId,
  onSelect,
  statusLabel,
  statusTone,
}: RobotSelectorProps) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState({ left: 0, top: 0, width: 360 });
  // Pictures that failed stay replaced by the icon for the screen's life.
  const [failed, setFailed] = useState<ReadonlySet<string>>(() => new Set());
  // The glass button takes no ref, so the trigger is reached through its holder.
  const triggerRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const now = useServerNow(open);

  const selected = robots.find((robot) => robot.id === selectedId) ?? null;
  const many = robots.length > 1;
  const onFail = useCallback(
    (url: string) => setFailed((current) => new Set(current).add(url)),
    [],
  );

  const close = useCallback((refocus: boolean) => {
    setOpen(false);
    if (refocus) {
      requestAnimationFrame(() => triggerRef.current?.querySelector("button")?.focus());
    }
  }, []);

  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const trigger = triggerRef.current;
      if (trigger === null) return;
      const box = trigger.getBoundingClientRect();
      setPlacement(selectorPlacement(box, window.innerWidth));
    };
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (triggerRef.current?.contains(target) === true) return;
      if (listRef.current?.contains(target) === true) return;
      close(false);
    };
    // Captured on the document, ahead of the screen's own keys, so that
    // Escape closes the list and does not also leave the screen.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.repeat) return;
      event.preventDefault();
      event.stopPropagation();
      close(true);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown, true);
    };
  }, [open, close]);

  const face = (
    <>
      <Portrait robot={selected} failed={failed} onFail={onFail} />
      <span className="active-tessirod-text">
        <span className="active-tessirod-name">{selected?.name ?? "NO TESSIROD"}</span>
        <span className="active-tessirod-id">{selected?.id ?? "--"}</span>
      </span>
      <span className={`active-tessirod-status is-${statusTone}`} title={statusLabel}>
        <span className="active-tessirod-dot" aria-hidden="true" />
        <span className="active-tessirod-status-text">{statusLabel}</span>
      </span>
    </>
  );

  return (
    <div className="active-tessirod">
      <div ref={triggerRef} className="active-tessirod-holder">
        {many ? (
          <GlassButton
            className="active-tessirod-trigger"
            shape={smallShape}
            aria-haspopup="listbox"
            aria-expanded={open}
            aria-controls={rosterId}
            onMouseEnter={() => soundService.playHover()}
            onMouseLeave={() => soundService.playUnhover()}
            onClick={() => {
              soundService.playClick();
              setOpen((current) => !current);
            }}
          >
            {face}
          </GlassButton>
        ) : (
          <GlassPlate className="active-tessirod-trigger is-static" shape={smallShape}>
            {face}
          </GlassPlate>
        )}
      </div>
      {open &&
        createPortal(
          <div
            ref={listRef}
            id={rosterId}
            className="active-tessirod-list"
            role="listbox"
            aria-label="Available Tessirods"
            style={{ left: placement.left, top: placement.top, width: placement.width }}
          >
            {robots.map((robot) => {
              const state = robotStateLabel(robot, now);
              const isSelected = robot.id === selectedId;
              return (
                <div
                  key={robot.id}
                  role="option"
                  aria-selected={isSelected}
                  tabIndex={-1}
                  className={`active-tessirod-option${isSelected ? " is-selected" : ""}`}
                  onMouseEnter={() => soundService.playHover()}
                  onMouseLeave={() => soundService.playUnhover()}
                  onClick={() => {
                    soundService.playClick();
                    onSelect(robot.id);
                    close(true);
                  }}
                >
                  <Portrait robot={robot} failed={failed} onFail={onFail} />
                  <span className="active-tessirod-text">
                    <span className="active-tessirod-name">{robot.name}</span>
                    <span className="active-tessirod-id">{robot.id}</span>
                  </span>
                  <span className={`active-tessirod-state is-${state.tone}`}>{state.text}</span>
                  {isSelected && <Check className="active-tessirod-check" size={14} aria-hidden />}
                </div>
              );
            })}
          </div>,
          document.body,
        )}
    </div>
  );
}
