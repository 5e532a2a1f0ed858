import { useEffect, useEffectEvent, useState } from "react";
import { pollingTimeoutMs, withTimeout } from "../foundation/requestTimeout";
import { serverClock } from "../foundation/serverClock";
import { publishBooking, setBookingOwner } from "./bookingStore";
import { startLeasesPoll } from "./leasesPoll";
import { fetchRentalAgreements } from "./rentalAgreements";
import { bookingFromLeases } from "./rentalMerge";
import type { RentalAgreement } from "./rentalTypes";

const noLeases: readonly RentalAgreement[] = Object.freeze([]);

interface KeptLeases {
  token: string;
  agreements: readonly RentalAgreement[];
}

function loadLeases(token: string, signal: AbortSignal): Promise<RentalAgreement[]> {
  // A poll request that never answers would hold the poll's one slot for ever.
  return withTimeout(signal, pollingTimeoutMs, (bounded) => fetchRentalAgreements(token, bounded));
}

/**
 * The leases of the signed-in account, polled while `token` is held, and the
 * owner of the page's test-drive booking: every load publishes the account's
 * active free slot (or clears it). A 401 or 403 ends the session through
 * `rejectSession`. A new token starts over with an empty list.
 */
export function useRentalLeases(
  token: string | null,
  rejectSession: (token: string) => void,
): readonly RentalAgreement[] {
  const [kept, setKept] = useState<KeptLeases | null>(null);
  const reject = useEffectEvent((rejected: string) => rejectSession(rejected));

  useEffect(() => {
    setBookingOwner(token);
    if (token === null) return undefined;
    return startLeasesPoll({
      token,
      load: loadLeases,
      onLoaded: (agreements) => {
        setKept({ token, agreements });
        publishBooking(bookingFromLeases(agreements, serverClock.now()), token);
      },
      onSessionRejected: () => reject(token),
    });
  }, [token]);

  return kept !== null && kept.token === token ? kept.agreements : noLeases;
}
