import { ShieldAlert } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { soundService } from "../foundation/sound";
import { PanelKey } from "./panels/PanelKey";
import { requestTakeover, takeoverMessages, takeoverTimeoutMs } from "./takeover";

export interface TakeoverPanelProps {
  deviceId: string;
  /** The observed rental's lease id. */
  leaseId: string;
  authToken: string | null;
  /** The link is connected, the media grant is held and the screen is not leaving. */
  available: boolean;
}

/**
 * What replaces the control panels while this client only watches a renter's
 * session: one key that ends the rental so that the operator can take
 * control. The control itself comes with the hub's next grant, which ends
 * observation and takes this panel away. The screen makes a new panel for
 * every observed lease, so busy and the error start afresh with each.
 *
 * `available` only spares the operator a request that cannot succeed now; the
 * service decides whether the takeover is allowed.
 */
export function TakeoverPanel({ deviceId, leaseId, authToken, available }: TakeoverPanelProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const requestRef = useRef<AbortController | null>(null);

  // A panel that goes away cancels its request and ignores the outcome.
  useEffect(
    () => () => {
      requestRef.current?.abort();
      requestRef.current = null;
    },
    [],
  );

  const takeOver = useCallback(async () => {
    if (requestRef.current !== null || !available || authToken === null || authToken === "") {
      return;
    }
    soundService.playClick();
    const controller = new AbortController();
    requestRef.current = controller;
    setBusy(true);
    setError(null);
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, takeoverTimeoutMs);
    const cancelled = () => controller.signal.aborted && !timedOut;
    try {
      await requestTakeover(deviceId, leaseId, authToken, controller.signal);
    } catch (failure) {
      if (!cancelled()) {
        const message = failure instanceof Error ? failure.message : "";
        setError(timedOut || message === "" ? takeoverMessages.unconfirmed : message);
      }
    } finally {
      clearTimeout(timer);
      if (!cancelled()) {
        requestRef.current = null;
        setBusy(false);
      }
    }
  }, [authToken, available, deviceId, leaseId]);

  const hasToken = authToken !== null && authToken !== "";
  let result = "Observation only";
  if (error !== null) result = error;
  else if (busy) result = "Ending the rental and revoking renter access.";

  return (
    <section className="rc-observation" aria-label="Operator observation" aria-busy={busy}>
      <p className="rc-observation-note">The renter has control. Taking over ends this rental.</p>
      <PanelKey
        className="rc-takeover-key"
        title="TAKE OVER"
        subtitle="END RENTAL"
        icon={<ShieldAlert size={14} />}
        lamp="red"
        lit={available}
        label="Take over control"
        tooltip={busy ? "Taking over…" : "Take over control"}
        disabled={!available || !hasToken || busy}
        onClick={() => void takeOver()}
      />
      <p className="rc-observation-result" role={error !== null ? "alert" : "status"}>
        {result}
      </p>
    </section>
  );
}
