import "./citizenName.css";
import { MarquelleCanvas } from "./MarquelleCanvas";
import type { MarquelleArtwork } from "./types";

export interface CitizenNameProps {
  name: string;
  marquelle: MarquelleArtwork | null;
  className?: string;
}

/** The operator's name with their badge beside it, when they have one. */
export function CitizenName({ name, marquelle, className }: CitizenNameProps) {
  return (
    <span className={className ? `citizen-name ${className}` : "citizen-name"}>
      <span className="citizen-name-text">{name}</span>
      {marquelle !== null && (
        <MarquelleCanvas marquelle={marquelle} className="citizen-marquelle" />
      )}
    </span>
  );
}
