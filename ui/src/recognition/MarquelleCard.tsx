import { useEffect, useRef, useState } from "react";
import { communityKindLabels, pickCommunityRecord } from "./communityRecords";
import { MarquellePicture } from "./MarquellePicture";
import type { CatalogItem } from "./types";

export interface MarquelleCardProps {
  /** The held badge. */
  template: CatalogItem;
  inView: boolean;
}

/** The visible share of a scrolled list, for a thin thumb of our own. */
function useScrollThumb() {
  const ref = useRef<HTMLUListElement | null>(null);
  const [thumb, setThumb] = useState<{ top: number; size: number } | null>(null);
  useEffect(() => {
    const list = ref.current;
    if (list === null) return;
    const update = () => {
      const { scrollTop, scrollHeight, clientHeight } = list;
      setThumb(
        scrollHeight > clientHeight && scrollHeight > 0
          ? { top: scrollTop / scrollHeight, size: clientHeight / scrollHeight }
          : null,
      );
    };
    update();
    list.addEventListener("scroll", update);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    observer?.observe(list);
    return () => {
      list.removeEventListener("scroll", update);
      observer?.disconnect();
    };
  }, []);
  return { ref, thumb };
}

/** The held badge's card in the right-hand console: its picture and its community record. */
export function MarquelleCard({ template, inView }: MarquelleCardProps) {
  const record = pickCommunityRecord(template.id);
  const { ref, thumb } = useScrollThumb();
  return (
    <section
      className="rc-radar is-marquelle"
      role="group"
      aria-label="Identified marquelle"
      data-marquelle-id={template.id}
    >
      <header className="rc-marquelle-head">
        <span>MARQUELLE</span>
        <span className={inView ? "is-in-view" : "is-out-of-view"}>
          {inView ? "IN VIEW" : "OUT OF VIEW"}
        </span>
      </header>
      <div className="rc-marquelle-body">
        <MarquellePicture pixels={template.pixels} palette={template.palette} />
        <div className="rc-marquelle-info">
          <p className="rc-marquelle-name">{record.name}</p>
          <p className="rc-marquelle-kind">{communityKindLabels[record.community.kind]}</p>
          <p className="rc-marquelle-community">{record.community.name}</p>
          <p className="rc-marquelle-bearers-row">
            <span>BEARERS</span>
            <span>{record.bearers.length}</span>
          </p>
          <div className="rc-marquelle-bearers-frame">
            <ul ref={ref} className="rc-marquelle-bearers">
              {record.bearers.map((name) => (
                <li key={name}>{name}</li>
              ))}
            </ul>
            {thumb !== null && (
              <span className="rc-marquelle-track" aria-hidden="true">
                <span
                  className="rc-marquelle-thumb"
                  style={{ top: `${thumb.top * 100}%`, height: `${thumb.size * 100}%` }}
                />
              </span>
            )}
          </div>
        </div>
      </div>
    </section>
  );
}
