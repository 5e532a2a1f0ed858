import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { canEmit, canEmitStop } from "./emitGate";
import { lapseReadLimitMs } from "./leaseGate";
import { createGateHarness, flushPromises, iso, linkStops } from "./testSupport";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const gatedEvents = [
  "profile_command",
  "wendrell_command",
  "control_command",
  "video:open",
  "video:signal",
  "audio:volume",
  "observer:watch",
  "observer:signal",
  "calvorn:scan",
];

function passing(socket: Parameters<typeof canEmit>[0]): string[] {
  return gatedEvents.filter((event) => canEmit(socket, event));
}

describe("opening", () => {
  it("stores a grant but stays closed until a synchronisation succeeds", async () => {
    const h = createGateHarness();
    h.socket.receive("auth_state", { status: "success" });
    expect(h.socket.takeSent().map((s) => s.event)).toEqual([
      "time:sync",
      "time:sync",
      "time:sync",
    ]);
    const grant = h.grant();
    h.socket.receive("lease_state", grant);
    expect(h.takeCalls()).toEqual([`lease:${grant.serverTime}`]);
    expect(passing(h.socket)).toEqual([]);
    expect(h.gate.isMediaOpen()).toBe(false);

    await h.answerSync();
    expect(h.takeCalls()).toEqual(["control:true", "viewing:true", "granted:operator"]);
    expect(h.gate.isOpen()).toBe(true);
    expect(passing(h.socket)).toEqual(gatedEvents.filter((e) => e !== "observer:watch"));
  });

  it.each([
    ["control", { canControl: true }, gatedEvents.filter((e) => e !== "observer:watch")],
    [
      "observe",
      {
        canControl: false,
        canObserve: true,
        accessBasis: "registrar",
        lease: { leaseId: "L", startedAt: iso(0), expiresAt: iso(Date.UTC(2030, 0)) },
      },
      ["observer:watch", "observer:signal"],
    ],
  ])("a %s grant passes exactly its events", async (_name, fields, expected) => {
    const h = createGateHarness();
    await h.open(fields);
    expect(passing(h.socket)).toEqual(expected);
    expect(h.gate.isOpen()).toBe(fields.canControl);
    expect(h.gate.isMediaOpen()).toBe(true);
  });

  it("starts closed and refuses to synchronise while the page is hidden", () => {
    const h = createGateHarness({ hidden: true });
    h.socket.receive("auth_state", { status: "success" });
    h.socket.receive("lease_state", h.grant());
    expect(h.socket.sent).toEqual([]);
  });

  it("refuses profile commands while the profiles are not ready, but not the stops of a revocation", async () => {
    const h = createGateHarness();
    await h.open();
    h.socket.emit("profile_command", { profile_id: "light", enabled: true });
    h.state.profilesReady = false;
    expect(canEmit(h.socket, "profile_command")).toBe(false);
    expect(canEmit(h.socket, "wendrell_command")).toBe(true);
    h.socket.takeSent();
    h.socket.receive("auth_state", { status: "failed" });
    expect(h.socket.takeSent()).toEqual([
      ...linkStops,
      { event: "profile_command", args: [{ profile_id: "light", enabled: false }] },
    ]);
  });
});

describe("deadlines", () => {
  it("revokes a margin before validUntil without renewal, sending the stops while they still pass", async () => {
    const h = createGateHarness();
    await h.open();
    h.socket.emit("profile_command", { profile_id: "light", enabled: true });
    h.socket.takeSent();
    h.takeCalls();
    // An instant answer: no uncertainty, so the margin is 250 ms of a 3,000 ms grant.
    vi.advanceTimersByTime(2_749);
    expect(h.gate.isOpen()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:deadline"]);
    expect(h.socket.takeSent()).toEqual([
      ...linkStops,
      { event: "profile_command", args: [{ profile_id: "light", enabled: false }] },
    ]);
    expect(passing(h.socket)).toEqual([]);
  });

  it("widens the margin with the clock's uncertainty", async () => {
    const h = createGateHarness();
    h.socket.receive("auth_state", { status: "success" });
    h.socket.receive("lease_state", h.grant({}, 5_000));
    // A 300 ms round trip is an uncertainty of 150 ms and a margin of 350 ms.
    vi.advanceTimersByTime(300);
    await h.answerSync();
    expect(h.gate.isOpen()).toBe(true);
    // The anchor puts server time in the middle of the round trip, and this
    // hub stamped its answer at the end, so the page reads the hub's clock
    // 150 ms ahead: the deadline by the server clock, 5,000 - 350 - 150 ms
    // after the grant arrived, comes before the page's own count.
    vi.advanceTimersByTime(4_199);
    expect(h.gate.isOpen()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(h.gate.isOpen()).toBe(false);
  });

  it("moves the deadline with each renewal", async () => {
    const h = createGateHarness();
    await h.open();
    for (let i = 0; i < 5; i += 1) {
      vi.advanceTimersByTime(2_000);
      h.socket.receive("lease_state", h.grant());
    }
    expect(h.gate.isOpen()).toBe(true);
    expect(h.takeCalls().filter((c) => c.startsWith("lost"))).toEqual([]);
  });

  it("closes by the page's own clock even when the server clock says there is time", async () => {
    const h = createGateHarness();
    await h.open();
    // The hub's clock stops: by the anchor the grant is still young.
    h.hub.offset -= 10_000;
    h.socket.receive("lease_state", {
      ...h.grant(),
      serverTime: iso(h.hubNow() + 10_000),
      validUntil: iso(h.hubNow() + 13_000),
    });
    vi.advanceTimersByTime(2_750);
    expect(h.gate.isOpen()).toBe(false);
  });

  it("sends the stops of a revocation that comes when the permission has already failed", async () => {
    const h = createGateHarness();
    await h.open();
    h.socket.takeSent();
    // A new synchronisation shows the hub's clock 10 s ahead: the grant is long over.
    vi.advanceTimersByTime(30_000 - 1);
    h.socket.receive("lease_state", h.grant());
    vi.advanceTimersByTime(1);
    h.hub.offset += 10_000;
    h.socket.takeSent();
    h.takeCalls();
    await h.answerSync();
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:deadline"]);
    // The hub renews on its own clock and may still hold the grant in force:
    // whatever the page's clocks say, the robot must hear the stops.
    expect(h.socket.takeSent()).toEqual(linkStops);
    expect(passing(h.socket)).toEqual([]);
    h.socket.emit("profile_command", { profile_id: "drive-forward", enabled: false });
    expect(h.socket.takeSent()).toEqual([linkStops[1]]);
  });

  it("lets a released key's stop through after a stall that outlived the grant", async () => {
    const h = createGateHarness({ p4: true });
    await h.open();
    h.socket.emit("profile_command", { profile_id: "drive-forward", enabled: true, value: 80 });
    h.socket.takeSent();
    // The page stalls for 8 s: its clocks move on, no timer has run.
    h.pause.at = h.monotonic() + 8_000;
    expect(h.gate.isOpen()).toBe(false);
    h.socket.emit("profile_command", { profile_id: "drive-forward", enabled: false });
    h.socket.emit("profile_command", { profile_id: "drive-forward", enabled: true, value: 80 });
    expect(h.socket.takeSent()).toEqual([linkStops[1]]);
  });
});

describe("grants", () => {
  it("accepts two grants with the same serverTime and refuses an older one", async () => {
    const h = createGateHarness();
    await h.open();
    const same = h.grant();
    h.socket.receive("lease_state", same);
    vi.advanceTimersByTime(100);
    h.socket.receive("lease_state", { ...same, validUntil: iso(h.hubNow() + 2_000) });
    expect(h.gate.isOpen()).toBe(true);
    h.socket.takeSent();
    h.takeCalls();
    h.socket.receive("lease_state", { ...h.grant(), serverTime: iso(h.hubNow() - 500) });
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:invalid_lease"]);
    expect(h.socket.takeSent()).toEqual(linkStops);
    // The next valid grant opens again without a new synchronisation.
    h.socket.receive("lease_state", h.grant());
    expect(h.gate.isOpen()).toBe(true);
  });

  it.each([
    ["malformed", { protocolVersion: 2 }],
    ["foreign", { deviceId: "TSD-0001" }],
  ])("revokes on a %s grant", async (_name, fields) => {
    const h = createGateHarness();
    await h.open();
    h.takeCalls();
    h.socket.receive("lease_state", h.grant(fields));
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:invalid_lease"]);
    expect(h.gate.isMediaOpen()).toBe(false);
  });

  it("treats a change of rights as a loss followed by a new grant", async () => {
    const h = createGateHarness();
    await h.open();
    h.takeCalls();
    h.socket.takeSent();
    const lease = { leaseId: "L", startedAt: iso(0), expiresAt: iso(Date.UTC(2030, 0)) };
    h.socket.receive("lease_state", h.grant({ canControl: false, canObserve: true, lease }));
    expect(h.socket.takeSent()).toEqual(linkStops);
    expect(h.takeCalls()).toEqual([
      "control:false",
      "viewing:false",
      "lost:revoked",
      expect.stringMatching(/^lease:/),
      "control:false",
      "viewing:true",
      "granted:operator",
    ]);
  });

  it("revokes with revoked on a grant without rights", async () => {
    const h = createGateHarness();
    await h.open();
    h.takeCalls();
    h.socket.receive("lease_state", h.grant({ canControl: false, validUntil: null }));
    expect(h.takeCalls().slice(0, 3)).toEqual(["control:false", "viewing:false", "lost:revoked"]);
    expect(h.gate.isMediaOpen()).toBe(false);
  });

  it("downgrades the grant on a failed authentication until a new grant comes", async () => {
    const h = createGateHarness();
    await h.open();
    h.takeCalls();
    h.socket.receive("auth_state", { status: "expired" });
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:auth"]);
    expect(h.gate.isMediaOpen()).toBe(false);
    h.socket.receive("lease_state", h.grant());
    expect(h.gate.isOpen()).toBe(true);
  });
});

describe("resets", () => {
  it("ignores a focus while open and visible", async () => {
    const h = createGateHarness();
    await h.open();
    h.takeCalls();
    h.page.focus();
    expect(h.takeCalls()).toEqual([]);
    expect(h.gate.isOpen()).toBe(true);
  });

  it("revokes on a focus while closed and needs a fresh grant and synchronisation", async () => {
    const h = createGateHarness();
    await h.open();
    vi.advanceTimersByTime(3_000);
    h.takeCalls();
    h.socket.takeSent();
    h.page.focus();
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:focus"]);
    // The reset lifts the 30 s wait: a synchronisation starts at once.
    expect(h.socket.takeSent().map((s) => s.event)).toEqual([
      "time:sync",
      "time:sync",
      "time:sync",
    ]);
    await h.answerSync();
    expect(h.gate.isMediaOpen()).toBe(false);
    h.socket.receive("lease_state", h.grant());
    expect(h.gate.isOpen()).toBe(true);
  });

  it.each([
    [true, "hidden"],
    [false, "resume"],
  ])("revokes on a visibility change to hidden %s with %s, stops first", async (hidden, reason) => {
    const h = createGateHarness();
    await h.open();
    h.takeCalls();
    h.socket.takeSent();
    h.page.setHidden(hidden);
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", `lost:${reason}`]);
    expect(h.socket.takeSent().filter((s) => s.event !== "time:sync")).toEqual(linkStops);
  });

  it("discards the answers of a synchronisation that a reset made stale", async () => {
    const h = createGateHarness();
    h.socket.receive("auth_state", { status: "success" });
    h.socket.receive("lease_state", h.grant());
    h.page.setHidden(true);
    h.page.setHidden(false);
    await h.answerSync();
    h.socket.receive("lease_state", h.grant());
    expect(h.gate.isMediaOpen()).toBe(false);
    // The fresh grant started a synchronisation of the current period.
    await h.answerSync();
    expect(h.gate.isOpen()).toBe(true);
  });

  it("on disconnect revokes without stops reaching the socket, and switches the profiles off at the next loss", async () => {
    const h = createGateHarness();
    await h.open();
    h.socket.emit("profile_command", { profile_id: "light", enabled: true });
    h.socket.takeSent();
    h.takeCalls();
    h.socket.drop();
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:disconnect"]);
    expect(h.socket.sent).toEqual([]);
    h.socket.connected = true;
    h.socket.receive("lease_state", h.grant());
    expect(h.gate.isMediaOpen()).toBe(false);
    await h.answerSync();
    expect(h.gate.isOpen()).toBe(true);
    h.socket.takeSent();
    h.socket.receive("auth_state", {});
    expect(h.socket.takeSent()).toEqual([
      ...linkStops,
      { event: "profile_command", args: [{ profile_id: "light", enabled: false }] },
    ]);
    // Sent, so forgotten.
    h.socket.receive("lease_state", h.grant());
    h.socket.receive("auth_state", {});
    expect(h.socket.takeSent()).toEqual(linkStops);
  });

  it("refuses stops after a disconnect until control is held again, and after control is handed away", async () => {
    const h = createGateHarness();
    await h.open();
    h.socket.drop();
    h.socket.connected = true;
    expect(canEmitStop(h.socket)).toBe(false);
    h.socket.receive("lease_state", h.grant());
    await h.answerSync();
    expect(canEmitStop(h.socket)).toBe(true);
    const lease = { leaseId: "L", startedAt: iso(0), expiresAt: iso(Date.UTC(2030, 0)) };
    h.socket.receive("lease_state", h.grant({ canControl: false, canObserve: true, lease }));
    expect(canEmitStop(h.socket)).toBe(false);
  });

  it("synchronises at most every 30 s, and again on the interval", async () => {
    const h = createGateHarness();
    await h.open();
    h.socket.takeSent();
    vi.advanceTimersByTime(2_000);
    h.socket.receive("lease_state", h.grant());
    expect(h.socket.takeSent()).toEqual([]);
    vi.advanceTimersByTime(27_999);
    expect(h.socket.takeSent("time:sync")).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(h.socket.takeSent("time:sync")).toHaveLength(3);
  });
});

describe("the clock", () => {
  it("keeps the link's anchor against core samples while synchronised, not after a reset", async () => {
    const h = createGateHarness();
    await h.open();
    const linkAnchor = h.clock.anchor;
    vi.advanceTimersByTime(31_000);
    h.clock.observeHttp(iso(h.hubNow() + 60_000), h.monotonic() - 10, h.monotonic());
    expect(h.clock.anchor).toBe(linkAnchor);

    h.page.setHidden(true);
    h.clock.observeHttp(iso(h.hubNow() + 60_000), h.monotonic() - 10, h.monotonic());
    expect(h.clock.anchor).not.toBe(linkAnchor);
  });
});

describe("dispose", () => {
  it("revokes with dispose while live, then refuses everything on the still connected socket", async () => {
    const h = createGateHarness({ p4: true });
    await h.open();
    h.socket.takeSent();
    h.takeCalls();
    h.gate.dispose();
    expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:dispose"]);
    expect(h.socket.takeSent()).toEqual(linkStops.slice(0, 4));
    expect(h.socket.connected).toBe(true);
    expect(passing(h.socket)).toEqual([]);
    h.socket.emit("profile_command", { profile_id: "p", enabled: true });
    h.socket.receive("lease_state", h.grant());
    vi.advanceTimersByTime(60_000);
    expect(h.socket.sent).toEqual([]);
    expect(h.socket.listenerCount("lease_state")).toBe(0);
  });
});

describe("renewals that wait behind a busy page", () => {
  const forward = { profile_id: "drive-forward", enabled: true, value: 80 };

  /** An open gate driving forward, its page then blocked for `ms` while the hub renews every second. */
  async function blockedWhileRenewed(ms: number, renewals: number[]) {
    const h = createGateHarness({ p4: true, queuedHub: true });
    await h.open();
    h.socket.emit("profile_command", forward);
    h.socket.takeSent();
    h.takeCalls();
    const start = h.monotonic();
    h.pause.at = start + ms;
    for (const after of renewals) {
      const at = start + after;
      h.queue?.arrive(
        "lease_state",
        {
          ...h.grant(),
          serverTime: iso(h.hub.offset + at),
          validUntil: iso(h.hub.offset + at + 3_000),
        },
        at,
      );
    }
    return { h, start };
  }

  /** The page runs again: its overdue timers first, then its queued messages. */
  async function resume(h: ReturnType<typeof createGateHarness>) {
    const end = h.pause.at ?? h.monotonic();
    await vi.advanceTimersByTimeAsync(end - h.timerTime());
    h.queue?.deliver();
    h.pause.at = null;
  }

  it.each([
    { blockedMs: 4_000, renewals: [1_000, 2_000, 3_000] },
    // Past the end of every grant but the last, which reached the machine in time.
    { blockedMs: 8_000, renewals: [1_000, 2_000, 3_000, 4_000, 5_000, 6_000, 7_000] },
  ])(
    "keeps the grant through $blockedMs ms blocked when the renewals were queued in time",
    async ({ blockedMs, renewals }) => {
      const { h, start } = await blockedWhileRenewed(blockedMs, renewals);
      await resume(h);
      expect(h.takeCalls().filter((call) => !call.startsWith("lease:"))).toEqual([]);
      expect(h.socket.takeSent()).toEqual([]);
      expect(h.gate.isOpen()).toBe(true);
      h.socket.emit("profile_command", forward);
      expect(h.socket.takeSent()).toHaveLength(1);
      // Counted from when the last renewal arrived, not from when it was read.
      const lastArrival = start + (renewals.at(-1) ?? 0);
      await vi.advanceTimersByTimeAsync(lastArrival + 3_000 - 250 - h.monotonic());
      expect(h.gate.isOpen()).toBe(false);
      await flushPromises();
      expect(h.takeCalls()).toEqual(["control:false", "viewing:false", "lost:deadline"]);
      expect(h.socket.takeSent()).toEqual(linkStops.slice(0, 4));
    },
  );

  it("counts only the page's own running time against its wait for the queue", async () => {
    const { h } = await blockedWhileRenewed(4_000, [1_000, 2_000, 3_000]);
    if (h.queue !== null) h.queue.hold = true;
    // The grant's deadline passes and the gate asks for the queue.
    while (h.queue?.reads === 0) await vi.advanceTimersByTimeAsync(10);
    // The page works through its backlog meanwhile: each of its timers runs
    // two seconds late, and over a second passes on the timers' own count.
    for (let i = 0; i < 12; i += 1) {
      h.pause.at = (h.pause.at ?? h.monotonic()) + 2_000;
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(h.takeCalls().filter((call) => !call.startsWith("lease:"))).toEqual([]);
    // The renewals the backlog held keep the grant once the page reads them.
    h.queue?.deliver();
    h.pause.at = null;
    await flushPromises();
    expect(h.takeCalls().filter((call) => !call.startsWith("lease:"))).toEqual([]);
    expect(h.gate.isOpen()).toBe(true);
  });

  it("ends its wait for a queue that never answers however late the page runs", async () => {
    const { h } = await blockedWhileRenewed(4_000, []);
    if (h.queue !== null) h.queue.hold = true;
    while (h.queue?.reads === 0) await vi.advanceTimersByTimeAsync(10);
    for (
      let i = 0;
      i < lapseReadLimitMs / 100 && !h.takeCalls().includes("lost:deadline");
      i += 1
    ) {
      h.pause.at = (h.pause.at ?? h.monotonic()) + 60_000;
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(h.gate.isOpen()).toBe(false);
    expect(h.socket.takeSent()).toEqual(linkStops.slice(0, 4));
  });

  it.each([
    { what: "nothing is queued", blockedMs: 4_000, renewals: [], hold: false, after: [] },
    {
      what: "only a renewal that came after the deadline is queued",
      blockedMs: 4_000,
      renewals: [2_900],
      hold: false,
      // That renewal is a new grant, after the loss.
      after: ["control:true", "viewing:true", "granted:operator"],
    },
    // Blocked until just past the deadline, so that the wait for the queue is seen.
    {
      what: "the queue cannot be read",
      blockedMs: 2_800,
      renewals: [1_000],
      hold: true,
      after: [],
    },
  ])("lapses and stops the robot when $what", async ({ blockedMs, renewals, hold, after }) => {
    const { h } = await blockedWhileRenewed(blockedMs, renewals);
    if (h.queue !== null) h.queue.hold = hold;
    const end = h.pause.at ?? 0;
    await vi.advanceTimersByTimeAsync(end - h.timerTime());
    if (hold) {
      // Nothing but stops passes while the gate waits for the queue.
      h.socket.emit("profile_command", forward);
      expect(h.socket.takeSent()).toEqual([]);
      expect(h.takeCalls()).toEqual([]);
      h.pause.at = null;
      await vi.advanceTimersByTimeAsync(lapseReadLimitMs);
    }
    expect(h.queue?.reads).toBeGreaterThan(0);
    expect(h.takeCalls().filter((call) => !call.startsWith("lease:"))).toEqual([
      "control:false",
      "viewing:false",
      "lost:deadline",
      ...after,
    ]);
    expect(h.socket.takeSent()).toEqual(linkStops.slice(0, 4));
  });
});
