import { useEffect, useState } from "react";
import type { EntityImage } from "../foundation/records";
import { pollingTimeoutMs, withTimeout } from "../foundation/requestTimeout";
import { startDemoPhotos } from "./demoPhotos";
import { fetchDemoPhoto } from "./schedule";

type Photos = ReadonlyMap<string, EntityImage | null>;

const noPhotos: Photos = new Map();

interface KeptPhotos {
  token: string | null;
  photos: Photos;
}

function fetchPhoto(robotId: string, token: string | null, signal: AbortSignal) {
  return withTimeout(signal, pollingTimeoutMs, (bounded) =>
    fetchDemoPhoto(robotId, token, bounded),
  );
}

/**
 * The photos of the test-drive robots by robot id (null for a robot without
 * one); a robot missing from the map has no photo yet. A new token starts
 * over with an empty map, like everything else bound to the session.
 */
export function useDemoPhotos(token: string | null): Photos {
  const [kept, setKept] = useState<KeptPhotos | null>(null);

  useEffect(
    () => startDemoPhotos({ token, fetchPhoto, onPhotos: (photos) => setKept({ token, photos }) }),
    [token],
  );

  return kept !== null && kept.token === token ? kept.photos : noPhotos;
}
