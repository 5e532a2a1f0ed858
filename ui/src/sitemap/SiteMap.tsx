import "./siteMap.css";
import { Crosshair, Layers, Minus, Plus, Search, X } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useEffectEvent,
  useId,
  useState,
  useSyncExternalStore,
} from "react";
import type { KeyboardEvent as ReactKeyboardEvent } from "react";
import type { SiteMapProps } from "../foundation/screenProps";
import { soundService } from "../foundation/sound";
import { DetailsPanel } from "./DetailsPanel";
import { MapStage, type ViewPlace } from "./MapStage";
import { siteBuildings, siteDistricts, statusLabels } from "./siteData";
import type { MapLayers, RobotMarker, SiteBuilding, SiteDistrict, SiteMapView } from "./types";
import {
  applyEscape,
  escapeStep,
  fitPark,
  keyPanMetres,
  panBy,
  searchSite,
  selectDistrict,
  selectStructure,
  toggleRoute,
  viewReadout,
  withZoom,
  zoomIn,
  zoomOut,
  zoomPercent,
  type SearchResult,
} from "./view";
import { readStoredView, storeView } from "./viewStore";
import { twoDigits } from "../foundation/tormvaleTime";

const layerNames: [keyof MapLayers, string][] = [
  ["roads", "ROADS"],
  ["buildings", "BUILDINGS"],
  ["tessirod", "TESSIROD"],
];

const hoverSounds = {
  onMouseEnter: () => soundService.playHover(),
  onMouseLeave: () => soundService.playUnhover(),
};

/** The district index; it takes no part of the zoom or centre, so a pan does not draw it again. */
const DistrictIndex = memo(function DistrictIndex({
  activeId,
  onDistrict,
}: {
  activeId: string | null;
  onDistrict: (district: SiteDistrict, focus: boolean) => void;
}) {
  return (
    <nav className="tm-index" aria-label="Technopark districts">
      <p className="tm-kicker">DISTRICT INDEX</p>
      <p className="tm-index-sub">08 REGIONES</p>
      <ul>
        {siteDistricts.map((d) => {
          const count = siteBuildings.filter((b) => b.districtId === d.id).length;
          return (
            <li key={d.id}>
              <button
                type="button"
                className={`tm-index-item is-${d.status}${d.id === activeId ? " is-active" : ""}`}
                onClick={() => onDistrict(d, true)}
                {...hoverSounds}
              >
                <span className="tm-index-code">{d.code}</span>
                <span className="tm-index-name">{d.name.replace(/^REGIO /, "")}</span>
                <span className="tm-index-meta">{`${twoDigits(count)} STRUCTURES // ${d.areaLabel}`}</span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );
});

/**
 * The zoom and centre shown while the hand moves the plan, apart from the
 * screen's state: the readout and the zoom percentage follow them on every
 * frame without drawing the screen again.
 */
function createLivePlace() {
  let place: ViewPlace | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => place,
    set: (next: ViewPlace | null) => {
      place = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
type LivePlace = ReturnType<typeof createLivePlace>;

/** A text of the view's zoom and centre, or of those the moving plan shows. */
function LiveText({
  live,
  view,
  text,
  className,
}: {
  live: LivePlace;
  view: ViewPlace;
  text: (place: ViewPlace) => string;
  className: string;
}) {
  const place = useSyncExternalStore(live.subscribe, live.get);
  return <span className={className}>{text(place ?? view)}</span>;
}

const zoomText = (place: ViewPlace) => zoomPercent(place.zoom);

/**
 * The site map: the recorded technopark plan with its district index,
 * search, layers, zoom keys and details panel. The view outlives the screen
 * for the page's life; the search text does not.
 */
export function SiteMap({ onBack, onSelectSectorTessirod }: SiteMapProps) {
  const [view, setView] = useState<SiteMapView>(readStoredView);
  const [search, setSearch] = useState("");
  // The result the arrow keys point at in the open list, -1 for none; a new
  // query starts from none.
  const [activeResult, setActiveResult] = useState(-1);
  const changeSearch = (text: string) => {
    setSearch(text);
    setActiveResult(-1);
  };
  const descriptionId = useId();
  const listId = useId();
  const [live] = useState(createLivePlace);

  useEffect(() => storeView(view), [view]);

  // A pan or zoom by the hand reaches the view when it ends.
  const onCommit = useCallback((place: ViewPlace) => {
    setView((old) => withZoom(old, place.zoom, place.center));
  }, []);

  const chooseDistrict = useCallback((district: SiteDistrict, focus = false) => {
    soundService.playClick();
    setSearch("");
    setView((old) => selectDistrict(old, district, focus));
  }, []);

  const chooseStructure = useCallback((building: SiteBuilding, focus = false) => {
    soundService.playClick();
    setSearch("");
    setView((old) => selectStructure(old, building, focus));
  }, []);

  const chooseMarker = useCallback(
    (marker: RobotMarker) => {
      const building = siteBuildings.find((candidate) => candidate.id === marker.buildingId);
      if (building !== undefined) chooseStructure(building, true);
    },
    [chooseStructure],
  );

  const closeStructure = useCallback(() => {
    soundService.playClick();
    setView((old) => ({ ...old, buildingId: null, routeTargetId: null }));
  }, []);
  const closeDistrict = useCallback(() => {
    soundService.playClick();
    setView((old) => ({ ...old, districtId: null, buildingId: null, routeTargetId: null }));
  }, []);
  const focusStructure = useCallback(
    (b: SiteBuilding) => chooseStructure(b, true),
    [chooseStructure],
  );
  const focusDistrict = useCallback((d: SiteDistrict) => chooseDistrict(d, true), [chooseDistrict]);
  const previewRoute = useCallback((b: SiteBuilding) => {
    soundService.playUpgrade();
    setView((old) => toggleRoute(old, b));
  }, []);
  const openControl = useCallback(
    (robotId: string) => {
      soundService.playUpgrade();
      onSelectSectorTessirod(robotId);
    },
    [onSelectSectorTessirod],
  );

  const chooseResult = (result: SearchResult) => {
    if (result.kind === "district") chooseDistrict(result.district, true);
    else chooseStructure(result.building, true);
  };

  const onStageKey = (event: ReactKeyboardEvent) => {
    const pan = keyPanMetres(view.zoom);
    const moves: Record<string, [number, number]> = {
      ArrowLeft: [-pan, 0],
      ArrowRight: [pan, 0],
      ArrowUp: [0, -pan],
      ArrowDown: [0, pan],
    };
    const move = moves[event.key];
    if (move !== undefined) {
      event.preventDefault();
      setView((old) => panBy(old, move[0], move[1]));
    } else if (event.key === "+" || event.key === "=") {
      event.preventDefault();
      setView(zoomIn);
    } else if (event.key === "-") {
      event.preventDefault();
      setView(zoomOut);
    } else if (event.key === "Home") {
      event.preventDefault();
      soundService.playClick();
      setView(fitPark);
    }
  };

  const onEscape = useEffectEvent((event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.repeat || event.defaultPrevented) return;
    event.preventDefault();
    const step = escapeStep(view, search);
    if (step === "clear-search") changeSearch("");
    else if (step === "leave") {
      soundService.playClick();
      onBack();
    } else setView(applyEscape(view, step));
  });

  useEffect(() => {
    const listener = (event: KeyboardEvent) => onEscape(event);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);

  const results = searchSite(search);
  const district = siteDistricts.find((d) => d.id === view.districtId) ?? null;
  const building = siteBuildings.find((b) => b.id === view.buildingId) ?? null;
  const announcement =
    building !== null
      ? `${building.name} selected, ${statusLabels[building.status]}`
      : district !== null
        ? `${district.name} selected, ${statusLabels[district.status]}`
        : "Full technopark overview selected";
  return (
    <div className="technopark-map">
      <header className="tm-header">
        <div className="tm-heading">
          <p className="tm-kicker">TORMVALE SITE OPERATIONS</p>
          <h1 className="tm-title">HALVANE MAP</h1>
        </div>
        <dl className="tm-metrics" aria-label="Technopark dimensions">
          <div>
            <dt>SITE PLAN</dt>
            <dd>200 × 400 M</dd>
          </div>
          <div>
            <dt>TOTAL AREA</dt>
            <dd>80,000 M² / 8.0 HA</dd>
          </div>
          <div>
            <dt>DISTRICTS</dt>
            <dd>08 REGIONES</dd>
          </div>
          <div>
            <dt>MAP DATA</dt>
            <dd className="tm-ready">RECORDED DEMO // READY</dd>
          </div>
        </dl>
        <button
          type="button"
          className="tm-key"
          onClick={() => {
            soundService.playClick();
            onBack();
          }}
          {...hoverSounds}
        >
          EXIT MAP
        </button>
      </header>

      <DistrictIndex activeId={view.districtId} onDistrict={chooseDistrict} />

      <section className="tm-map-panel" aria-label="Interactive technopark site plan">
        <div className="tm-toolbar">
          <div className="tm-toolbar-title">
            <span>ORTHOGRAPHIC SITE PLAN</span>
            <span className="tm-dim">NORTH-UP // TRUE-SCALE STRUCTURES</span>
          </div>
          <div className="tm-search">
            <Search aria-hidden="true" />
            <input
              type="text"
              role="combobox"
              aria-label="Search structure or district"
              aria-expanded={search !== ""}
              aria-controls={listId}
              aria-autocomplete="list"
              placeholder="SEARCH STRUCTURE OR ADDRESS"
              aria-activedescendant={
                search !== "" && activeResult >= 0 && activeResult < results.length
                  ? `${listId}-${activeResult}`
                  : undefined
              }
              value={search}
              onChange={(event) => changeSearch(event.target.value)}
              onKeyDown={(event) => {
                // The list is a combo box's: the arrows move through its
                // results (wrapping round) and Enter chooses the one pointed
                // at, or the first; Escape is the screen's (it empties the field).
                if (search === "" || results.length === 0) return;
                if (event.key === "ArrowDown" || event.key === "ArrowUp") {
                  event.preventDefault();
                  const step = event.key === "ArrowDown" ? 1 : -1;
                  setActiveResult((index) =>
                    index < 0 && step < 0
                      ? results.length - 1
                      : (index + step + results.length) % results.length,
                  );
                } else if (event.key === "Enter") {
                  event.preventDefault();
                  const chosen = results[activeResult >= 0 ? activeResult : 0];
                  if (chosen !== undefined) chooseResult(chosen);
                }
              }}
            />
            {search !== "" && (
              <button
                type="button"
                className="tm-icon-key"
                aria-label="Clear search"
                onClick={() => changeSearch("")}
              >
                <X aria-hidden="true" />
              </button>
            )}
            {search !== "" && (
              <ul id={listId} className="tm-results" role="listbox" aria-label="Map search results">
                {results.length === 0 ? (
                  <li className="tm-no-results" role="option" aria-selected={false} aria-disabled>
                    NO MATCHING PARK OBJECTS
                  </li>
                ) : (
                  results.map((result, index) => (
                    <li
                      key={`${result.kind}-${result.kind === "district" ? result.district.id : result.building.id}`}
                      id={`${listId}-${index}`}
                      role="option"
                      aria-selected={index === activeResult}
                      className={`tm-result${index === activeResult ? " is-active" : ""}`}
                      onClick={() => chooseResult(result)}
                      onMouseEnter={() => setActiveResult(index)}
                    >
                      <span className="tm-result-primary">{result.primary}</span>
                      <span className="tm-result-secondary">{result.secondary}</span>
                    </li>
                  ))
                )}
              </ul>
            )}
          </div>
          <div className="tm-zoom">
            <button
              type="button"
              className="tm-icon-key"
              aria-label="Zoom out"
              onClick={() => setView(zoomOut)}
            >
              <Minus aria-hidden="true" />
            </button>
            <LiveText live={live} view={view} text={zoomText} className="tm-zoom-value" />
            <button
              type="button"
              className="tm-icon-key"
              aria-label="Zoom in"
              onClick={() => setView(zoomIn)}
            >
              <Plus aria-hidden="true" />
            </button>
            <button
              type="button"
              className="tm-key tm-fit"
              onClick={() => {
                soundService.playClick();
                setView(fitPark);
              }}
            >
              <Crosshair aria-hidden="true" /> FIT PARK
            </button>
          </div>
        </div>

        <div className="tm-stage">
          <p id={descriptionId} className="tm-sr-only">
            Interactive technopark map. Use arrow keys to pan, plus and minus to zoom, and Home to
            fit the park.
          </p>
          <MapStage
            view={view}
            onCommit={onCommit}
            onLive={live.set}
            onKey={onStageKey}
            onDistrict={chooseDistrict}
            onStructure={chooseStructure}
            onMarker={chooseMarker}
            descriptionId={descriptionId}
          />
          <div className="tm-layers">
            <p className="tm-kicker">
              <Layers aria-hidden="true" /> MAP LAYERS
            </p>
            {layerNames.map(([key, label]) => (
              <button
                key={key}
                type="button"
                className={`tm-layer${view.layers[key] ? " is-on" : ""}`}
                aria-pressed={view.layers[key]}
                onClick={() => {
                  soundService.playClick();
                  setView((old) => ({
                    ...old,
                    layers: { ...old.layers, [key]: !old.layers[key] },
                  }));
                }}
              >
                <span>{label}</span>
                <span className="tm-layer-state">{view.layers[key] ? "ON" : "OFF"}</span>
              </button>
            ))}
          </div>
          <div className="tm-dimensions" aria-hidden="true">
            <span className="tm-dim-x">200 M</span>
            <span className="tm-dim-y">400 M</span>
            <span className="tm-north">N</span>
          </div>
          <ul className="tm-legend" aria-label="Legend">
            <li className="is-operational">OPERATIONAL</li>
            <li className="is-maintenance">MAINTENANCE</li>
            <li className="is-restricted">RESTRICTED</li>
          </ul>
          <p className="tm-readout">
            <LiveText live={live} view={view} text={viewReadout} className="tm-readout-text" />
          </p>
        </div>
      </section>

      <DetailsPanel
        routeTargetId={view.routeTargetId}
        district={district}
        building={building}
        onCloseStructure={closeStructure}
        onCloseDistrict={closeDistrict}
        onFocusStructure={focusStructure}
        onSelectStructure={chooseStructure}
        onFocusDistrict={focusDistrict}
        onToggleRoute={previewRoute}
        onOpenControl={openControl}
      />

      <footer className="tm-footer">
        <span>TORMVALE TECHNOPARK // CARTOGRAPHIC REGISTER v. 0.1.00</span>
        <span>ARROW KEYS PAN // +/- ZOOM // HOME FIT PARK</span>
        <span className="tm-ready"> STATIC GEOMETRY READY</span>
      </footer>

      <p className="tm-sr-only" aria-live="polite">
        {announcement}
      </p>
    </div>
  );
}
