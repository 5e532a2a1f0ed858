// Rentals and observation in the stand-in hub. While a robot is rented, the
// renter's sessions get renter grants with control and every other session
// of that robot an operator grant that may only observe. An observer that
// sends `observer:watch` is paired with the renter's session: the renter's
// page is told it is the "source", the observer's the "viewer", each under a
// session id of the pair, and the hub relays `observer:signal` and
// `observer:close` between the two. A watcher whose pair ended while it
// still watches is paired again at the renter's next grant. A takeover ends
// the rental: the renter's sessions lose every right, the others get control
// back, and every pair of that robot is closed.

/** What a session gets when its rental was taken over: no rights at all. */
const NO_ACCESS = Object.freeze({
  accessBasis: null,
  canControl: false,
  canObserve: false,
  lease: null,
});

/** The signal types a page may relay. */
const SIGNAL_TYPES = new Set(["offer", "answer", "candidate"]);

export function createObservation({ world, mayObserve }) {
  /** Rentals by robot id: `{ renter, lease }`. */
  const rentals = new Map();
  /** Subjects whose rental of a robot was taken over, by robot id. */
  const revoked = new Map();
  /** Sessions that asked to watch and have not withdrawn. */
  const watchers = new Set();
  /** Pairs by session id: `{ id, robotId, source, viewer }`. */
  const pairs = new Map();
  let pairCounter = 0;

  const isRenter = (session) =>
    session.subject !== null && rentals.get(session.robotId)?.renter === session.subject;

  /** The rights a session of `session.robotId` has, or null when the hub's policy decides. */
  function accessFor(session) {
    const rental = rentals.get(session.robotId);
    if (rental) {
      return isRenter(session)
        ? { accessBasis: "renter", canControl: true, canObserve: false, lease: rental.lease }
        : { accessBasis: "operator", canControl: false, canObserve: true, lease: rental.lease };
    }
    if (session.subject !== null && revoked.get(session.robotId)?.has(session.subject)) {
      return NO_ACCESS;
    }
    return null;
  }

  function closePair(pair, notify) {
    if (!pairs.delete(pair.id)) return;
    for (const session of notify) session.socket.emit("observer:close", { session_id: pair.id });
  }

  const pairsOf = (session) =>
    [...pairs.values()].filter((p) => p.source === session || p.viewer === session);

  /** Pairs every watcher of `robotId` that has none with the renter's session. */
  function pairUp(robotId) {
    const source = world.bound(robotId).find(isRenter);
    if (!source) return;
    for (const viewer of watchers) {
      if (viewer.robotId !== robotId || !mayObserve(viewer)) continue;
      if ([...pairs.values()].some((p) => p.viewer === viewer && p.source === source)) continue;
      pairCounter += 1;
      const pair = { id: `obs-${pairCounter}`, robotId, source, viewer };
      pairs.set(pair.id, pair);
      for (const [session, role] of [
        [source, "source"],
        [viewer, "viewer"],
      ]) {
        session.socket.emit("observer:session", {
          tessirod_id: robotId,
          session_id: pair.id,
          ice_servers: [],
          role,
        });
      }
    }
  }

  function relay(session, payload) {
    const pair = pairs.get(payload?.session_id);
    if (!pair || typeof payload.sdp !== "string" || !SIGNAL_TYPES.has(payload.type)) return;
    const other = pair.source === session ? pair.viewer : pair.viewer === session ? pair.source : null;
    if (!other) return;
    other.socket.emit("observer:signal", {
      session_id: pair.id,
      type: payload.type,
      sdp: payload.sdp,
    });
  }

  function closeFrom(session, payload) {
    const pair = pairs.get(payload?.session_id);
    if (!pair || (pair.source !== session && pair.viewer !== session)) return;
    closePair(pair, [pair.source === session ? pair.viewer : pair.source]);
  }

  return {
    accessFor,

    open(session) {
      const { socket } = session;
      socket.on("observer:watch", () => {
        if (session.robotId === null || !mayObserve(session)) return;
        watchers.add(session);
        pairUp(session.robotId);
      });
      socket.on("observer:unwatch", () => {
        watchers.delete(session);
        for (const pair of pairsOf(session)) {
          if (pair.viewer === session) closePair(pair, [pair.source]);
        }
      });
      socket.on("observer:signal", (payload) => relay(session, payload));
      socket.on("observer:close", (payload) => closeFrom(session, payload));
    },

    /** A session was bound to its robot: a renter's may now serve the watchers. */
    bound(session) {
      pairUp(session.robotId);
    },

    /**
     * A session was granted its rights anew. A renter's page that lost its
     * grant (a browser that stood still past it) closed its observations on
     * the way; once it holds a grant again it serves the watchers that are
     * still waiting, each under a new pair.
     */
    granted(session) {
      if (session.robotId !== null && isRenter(session)) pairUp(session.robotId);
    },

    /** A session leaves its robot: its pairs end and the other side hears of it. */
    end(session) {
      watchers.delete(session);
      for (const pair of pairsOf(session)) {
        closePair(pair, [pair.source === session ? pair.viewer : pair.source]);
      }
    },

    controls: {
      /** Rents `robotId` to the account `renter` (a subject) under `lease` (`leaseId`, `startedAt`, `expiresAt`). */
      rent({ robotId, renter, lease }) {
        rentals.set(robotId, { renter, lease: { ...lease } });
        revoked.get(robotId)?.delete(renter);
        for (const session of world.bound(robotId)) world.issueGrant(session);
        pairUp(robotId);
      },

      /**
       * Ends the rental `leaseId` of `robotId` in favour of its operators:
       * the renter loses every right, the others may control, the robot stops
       * if the renter drove it last, and every observation of it closes.
       * Answers whether that rental was there to end.
       */
      takeover(robotId, leaseId) {
        const rental = rentals.get(robotId);
        if (!rental || rental.lease.leaseId !== leaseId) return false;
        rentals.delete(robotId);
        if (!revoked.has(robotId)) revoked.set(robotId, new Set());
        revoked.get(robotId).add(rental.renter);
        for (const pair of [...pairs.values()]) {
          if (pair.robotId === robotId) closePair(pair, [pair.source, pair.viewer]);
        }
        const entry = world.robots.get(robotId);
        const renterDrove = world
          .bound(robotId)
          .some((s) => s.subject === rental.renter && entry?.controller === s.socket.id);
        if (entry && renterDrove) world.stopRobot(entry);
        for (const session of world.bound(robotId)) world.issueGrant(session);
        return true;
      },

      /** The rental of `robotId`, or null. */
      rental(robotId) {
        const rental = rentals.get(robotId);
        return rental ? { renter: rental.renter, lease: { ...rental.lease } } : null;
      },

      /** The open pairs: `{ id, robotId, source, viewer }` with the sockets' ids. */
      get pairs() {
        return [...pairs.values()].map((p) => ({
          id: p.id,
          robotId: p.robotId,
          source: p.source.socket.id,
          viewer: p.viewer.socket.id,
        }));
      },

      /** How many sessions watch now. */
      get watchers() {
        return watchers.size;
      },

      reset() {
        rentals.clear();
        revoked.clear();
      },
    },
  };
}
