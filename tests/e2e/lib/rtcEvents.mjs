// Collects the peer-connection plug-in's events inside the real window, so a
// test can read them back through the probe.

export const COLLECT_EVENTS = `
  if (!window.rtcSeen) {
    window.rtcSeen = [];
    document.addEventListener("quorvane:event", (e) => {
      let m;
      try { m = JSON.parse(e.detail); } catch { return; }
      if (m.event === "rtc://event") window.rtcSeen.push(m.payload);
    });
  }
  return true;`;
