import { Crosshair, Gamepad2, Route, X } from "lucide-react";
import { memo, type CSSProperties } from "react";
import {
  buildingCentre,
  robotMarkers,
  siteBuildings,
  siteDistricts,
  statusLabels,
} from "./siteData";
import type { SiteBuilding, SiteDistrict } from "./types";
import { routeLengthLabel, structureRobot } from "./view";
import { twoDigits } from "../foundation/tormvaleTime";

export interface DetailsPanelProps {
  routeTargetId: string | null;
  district: SiteDistrict | null;
  building: SiteBuilding | null;
  onCloseStructure: () => void;
  onCloseDistrict: () => void;
  onFocusStructure: (building: SiteBuilding) => void;
  onSelectStructure: (building: SiteBuilding) => void;
  onFocusDistrict: (district: SiteDistrict) => void;
  onToggleRoute: (building: SiteBuilding) => void;
  onOpenControl: (robotId: string) => void;
}

function SitePicture({
  position,
  caption,
  code,
}: {
  position: string;
  caption: string;
  code: string;
}) {
  return (
    <figure className="tm-picture" style={{ "--tm-image-position": position } as CSSProperties}>
      <figcaption>
        <span>{caption}</span>
        <span>{code}</span>
      </figcaption>
    </figure>
  );
}

function StructureDetails({
  routeTargetId,
  building,
  onCloseStructure,
  onFocusStructure,
  onToggleRoute,
  onOpenControl,
}: Omit<DetailsPanelProps, "building" | "district"> & { building: SiteBuilding }) {
  const district = siteDistricts.find((d) => d.id === building.districtId);
  const centre = buildingCentre(building);
  const robot = structureRobot(building);
  const routeActive = routeTargetId === building.id;
  const marker = robotMarkers[0];
  const { telemetry } = building;
  return (
    <>
      <div className="tm-details-head">
        <div>
          <p className="tm-kicker">{district ? `${district.code} // ${district.name}` : ""}</p>
          <h2 className="tm-details-title">{building.name}</h2>
          <p className="tm-dim">{`${building.code} // ${building.category}`}</p>
        </div>
        <button
          type="button"
          className="tm-icon-key"
          aria-label="Close building details"
          onClick={onCloseStructure}
        >
          <X aria-hidden="true" />
        </button>
      </div>
      <SitePicture
        position={building.imagePosition}
        caption="RECORDED SITE IMAGE // DEMO"
        code={building.code}
      />
      <ul className="tm-badges">
        <li className={`is-${building.status}`}>{statusLabels[building.status]}</li>
        <li>{`${building.access.toUpperCase()} ACCESS`}</li>
        <li>TESSIROD-SCALE STRUCTURE</li>
      </ul>
      <p className="tm-text">{building.description}</p>
      <dl className="tm-facts">
        <div>
          <dt>ADDRESS</dt>
          <dd>{building.address}</dd>
        </div>
        <div>
          <dt>COORDINATES</dt>
          <dd>{`${centre.x.toFixed(1)}E / ${centre.y.toFixed(1)}N`}</dd>
        </div>
        <div>
          <dt>BASE FOOTPRINT</dt>
          <dd>{`${building.width.toFixed(1)} × ${building.height.toFixed(1)} M / ${building.areaM2.toFixed(2)} M²`}</dd>
        </div>
        <div>
          <dt>PRIMARY FUNCTIONS</dt>
          <dd>{building.functions.join(" · ")}</dd>
        </div>
      </dl>
      <section className="tm-systems" aria-label="Recorded structure systems">
        <p className="tm-kicker">
          RECORDED STRUCTURE SYSTEMS <span className="tm-dim">14 IULIUS 3148</span>
        </p>
        <dl className="tm-facts">
          <div>
            <dt>POWER</dt>
            <dd>{telemetry.power}</dd>
          </div>
          <div>
            <dt>CLIMATE</dt>
            <dd>{telemetry.climate}</dd>
          </div>
          <div>
            <dt>NETWORK</dt>
            <dd>{telemetry.network}</dd>
          </div>
        </dl>
        <p className="tm-dim">{`LAST SYNC // ${telemetry.recordedAt}`}</p>
      </section>
      {robot !== null && (
        <section className="tm-robot-card">
          <p className="tm-kicker">{robot.onSite ? "TESSIROD ON SITE" : "ASSIGNED TESSIROD"}</p>
          <p className="tm-robot-name">{`${robot.marker.id} // ${robot.marker.label}`}</p>
          <p className="tm-ready">{robot.marker.status.toUpperCase()}</p>
        </section>
      )}
      {routeActive && marker !== undefined && (
        <section className="tm-route-status" role="status">
          <p className="tm-kicker">ILLUSTRATIVE ROUTE ACTIVE</p>
          <p>{routeLengthLabel(marker, building)}</p>
        </section>
      )}
      <div className="tm-details-keys">
        <button type="button" className="tm-key" onClick={() => onFocusStructure(building)}>
          <Crosshair aria-hidden="true" /> FOCUS ON MAP
        </button>
        <button type="button" className="tm-key" onClick={() => onToggleRoute(building)}>
          <Route aria-hidden="true" /> {routeActive ? "CANCEL ROUTE" : "PREVIEW ROUTE"}
        </button>
        {robot !== null && (
          <button
            type="button"
            className="tm-key tm-key-primary tm-open-control"
            onClick={() => onOpenControl(robot.marker.id)}
          >
            <Gamepad2 aria-hidden="true" />
            <span className="tm-open-control-text">
              <span>{`OPEN ${robot.marker.id} CONTROL`}</span>
              <span className="tm-open-control-sub">REMOTE OPERATION WENDRELL</span>
            </span>
          </button>
        )}
      </div>
    </>
  );
}

function DistrictDetails({
  district,
  onCloseDistrict,
  onSelectStructure,
  onFocusDistrict,
}: Pick<DetailsPanelProps, "onCloseDistrict" | "onSelectStructure" | "onFocusDistrict"> & {
  district: SiteDistrict;
}) {
  const structures = siteBuildings.filter((b) => b.districtId === district.id);
  return (
    <>
      <div className="tm-details-head">
        <div>
          <p className="tm-kicker">{`${district.code} // DISTRICT OVERVIEW`}</p>
          <h2 className="tm-details-title">{district.name}</h2>
          <p className="tm-dim">{district.role}</p>
        </div>
        <button
          type="button"
          className="tm-icon-key"
          aria-label="Close district details"
          onClick={onCloseDistrict}
        >
          <X aria-hidden="true" />
        </button>
      </div>
      <SitePicture
        position={district.imagePosition}
        caption="REGIO REFERENCE FRAME"
        code={district.code}
      />
      <ul className="tm-badges">
        <li className={`is-${district.status}`}>{statusLabels[district.status]}</li>
        <li>{district.areaLabel}</li>
      </ul>
      <p className="tm-text">{district.description}</p>
      <p className="tm-kicker">
        SELECT STRUCTURE{" "}
        <span className="tm-dim">{`${twoDigits(structures.length)} REGISTERED`}</span>
      </p>
      <ul className="tm-structure-list">
        {structures.map((b) => (
          <li key={b.id}>
            <button
              type="button"
              className="tm-structure-item"
              onClick={() => onSelectStructure(b)}
            >
              <span className="tm-index-code">{b.code}</span>
              <span>{b.name}</span>
              <span className={`tm-dot is-${b.status}`} aria-label={statusLabels[b.status]} />
            </button>
          </li>
        ))}
      </ul>
      <div className="tm-details-keys">
        <button type="button" className="tm-key" onClick={() => onFocusDistrict(district)}>
          <Crosshair aria-hidden="true" /> FOCUS DISTRICT
        </button>
      </div>
    </>
  );
}

/**
 * The right-hand panel: the selected structure, else the selected district,
 * else the park. It takes no part of the zoom or centre, so a pan does not
 * draw it again.
 */
export const DetailsPanel = memo(function DetailsPanel(props: DetailsPanelProps) {
  const { building, district } = props;
  return (
    <aside className="tm-details" aria-label="Selection details">
      {building !== null ? (
        <StructureDetails {...props} building={building} />
      ) : district !== null ? (
        <DistrictDetails {...props} district={district} />
      ) : (
        <div className="tm-overview">
          <p className="tm-kicker">TORMVALE SITE PLAN</p>
          <h2 className="tm-details-title">SELECT A DISTRICT OR BUILDING</h2>
          <p className="tm-text">
            Inspect roads, structures, access, recorded systems, and assigned Tessirod units across
            the full 8.0 hectare technopark.
          </p>
          <dl className="tm-counts">
            <div>
              <dd>08</dd>
              <dt>DISTRICTS</dt>
            </div>
            <div>
              <dd>22</dd>
              <dt>STRUCTURES</dt>
            </div>
            <div>
              <dd>01</dd>
              <dt>TESSIROD</dt>
            </div>
          </dl>
        </div>
      )}
    </aside>
  );
});
