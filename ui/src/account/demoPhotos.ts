import type { EntityImage } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import { demoFleet } from "./demoFleet";

/** How often missing or expiring photos are asked for again. */
export const demoPhotoPeriodMs = 15_000;
/**
 * A photo address is renewed this long before it expires, so the picture
 * never points at an address that has just stopped working.
 */
export const demoPhotoRenewMs = 30_000;

export interface DemoPhotosOptions {
  token: string | null;
  /** The photo of one robot, or null when it has none; rejects on failure. */
  fetchPhoto: (
    robotId: string,
    token: string | null,
    signal: AbortSignal,
  ) => Promise<EntityImage | null>;
  /** Called with the whole map after every photo that arrives. */
  onPhotos: (photos: ReadonlyMap<string, EntityImage | null>) => void;
  /** The computer's clock, in milliseconds since the epoch. */
  now?: () => number;
}

/** True when the robot's photo should be asked for (again). */
function wantsPhoto(
  photos: ReadonlyMap<string, EntityImage | null>,
  id: string,
  now: number,
): boolean {
  if (!photos.has(id)) return true;
  const photo = photos.get(id);
  // A robot without a photo is not asked again.
  if (photo === null || photo === undefined) return false;
  const expires = parseIsoInstant(photo.expiresAt);
  return expires === null || expires - now < demoPhotoRenewMs;
}

/**
 * Fetches the photos of the test-drive robots at once and, every 15 s, those
 * still missing or about to expire. A failed photo stays missing (and is
 * tried again on the next tick) and gives a console warning. Returns the
 * function that stops the timer and aborts the requests.
 */
export function startDemoPhotos(options: DemoPhotosOptions): () => void {
  const { token, fetchPhoto, onPhotos, now = Date.now } = options;
  const controller = new AbortController();
  const photos = new Map<string, EntityImage | null>();

  const tick = (): void => {
    for (const robot of demoFleet) {
      if (!wantsPhoto(photos, robot.id, now())) continue;
      fetchPhoto(robot.id, token, controller.signal).then(
        (photo) => {
          if (controller.signal.aborted) return;
          photos.set(robot.id, photo);
          onPhotos(new Map(photos));
        },
        (error: unknown) => {
          if (controller.signal.aborted) return;
          console.warn(`Failed to load the ${robot.id} photo.`, error);
        },
      );
    }
  };

  tick();
  const timer = setInterval(tick, demoPhotoPeriodMs);
  return () => {
    controller.abort();
    clearInterval(timer);
  };
}
