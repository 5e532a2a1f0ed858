/**
 * What replaces the control panels while this client only watches a renter's
 * session. Taking over is offered here once the takeover call is available.
 */
export function ObservationPanel() {
  return (
    <section className="rc-observation" aria-label="Operator observation">
      <p className="rc-observation-note">The renter has control. Taking over ends this rental.</p>
      <p className="rc-observation-result" role="status">
        Observation only
      </p>
    </section>
  );
}
