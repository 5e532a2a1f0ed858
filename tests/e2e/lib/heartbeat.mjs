// A timer in the page that notes how late it runs: a late tick is the page's
// thread busy with something else, so the worst lateness over a stretch is
// the longest the page could not answer the operator or the hub.

/** Probe script that starts the heartbeat (once per page): a tick every 10 ms. */
export const startHeartbeat = `
  if (!window.__beat) {
    window.__beat = { last: performance.now(), worst: 0 };
    const tick = () => {
      const now = performance.now();
      window.__beat.worst = Math.max(window.__beat.worst, now - window.__beat.last - 10);
      window.__beat.last = now;
      setTimeout(tick, 10);
    };
    setTimeout(tick, 10);
  }
  return true;`;

/** Probe script that answers the worst lateness since it last ran, and starts afresh. */
export const takeWorst = `const worst = window.__beat.worst;
  window.__beat.worst = 0;
  return worst;`;
