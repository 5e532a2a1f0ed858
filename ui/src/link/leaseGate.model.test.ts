// The gate checked against a small reference model. Random sequences of what
// the hub and the page can do (grants of every kind, authentication, clock
// answers and skews, core-service clock samples, time passing, focus and
// visibility, disconnects, profile readiness, emits) drive the real gate on a
// fake socket; after every step the model says which gated events may pass,
// whether the consumer holds a grant, and exactly which commands a loss had
// to send, and the gate must agree. A second property stalls the page for a
// random time at a random moment while a key is held, and checks that the
// robot is stopped within one renewal of the hub once the page runs again.

import fc from "fast-check";
import { isDeepStrictEqual } from "node:util";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sendProfileCommand } from "./commands";
import { canEmit, canEmitStop, markStopCommand } from "./emitGate";
import {
  answerAck,
  createGateHarness,
  failAck,
  flushPromises,
  iso,
  testRobot,
} from "./testSupport";

const gatedEvents = [
  "profile_command",
  "wendrell_command",
  "control_command",
  "video:open",
  "video:signal",
  "audio:volume",
  "observer:watch",
  "observer:signal",
  "calvorn:ping",
] as const;

const linkStopIds = ["brake", "drive-forward", "drive-reverse", "drive-right"];
const hourMs = 3_600_000;

type GrantKind =
  | "control"
  | "observe"
  | "renter"
  | "none"
  | "expired"
  | "older"
  | "foreign"
  | "malformed"
  | "tooLong";

type Answer = { ok: true; processing: number } | { ok: false; how: "timeout" | "garbage" };

type Step =
  | { kind: "grant"; grant: GrantKind; validFor: number; basis: "operator" | "registrar" }
  | { kind: "auth"; status: string | undefined }
  | { kind: "answer"; answers: [Answer, Answer, Answer] }
  | { kind: "advance"; ms: number }
  | { kind: "skew"; ms: number }
  | { kind: "hide" }
  | { kind: "show" }
  | { kind: "focus" }
  | { kind: "disconnect" }
  | { kind: "reconnect" }
  | { kind: "profiles"; ready: boolean }
  | {
      kind: "emit";
      event: (typeof gatedEvents)[number];
      id: string;
      enabled: boolean | undefined;
      /** Sent as a marked brake, which stops the robot although it switches a profile on. */
      brake: boolean;
    }
  | { kind: "core"; error: number };

const even = (min: number, max: number) =>
  fc.integer({ min: min / 2, max: max / 2 }).map((n) => n * 2);

const answerArb: fc.Arbitrary<Answer> = fc.oneof(
  { weight: 3, arbitrary: even(0, 60).map((processing) => ({ ok: true as const, processing })) },
  {
    weight: 1,
    arbitrary: fc.constantFrom("timeout", "garbage").map((how) => ({ ok: false as const, how })),
  },
);

const grantKindArb = fc.constantFrom<GrantKind>(
  "control",
  "control",
  "observe",
  "renter",
  "none",
  "expired",
  "older",
  "foreign",
  "malformed",
  "tooLong",
);
const basisArb = fc.constantFrom("operator" as const, "registrar" as const);
const openKindArb = fc.constantFrom<GrantKind>("control", "control", "observe", "renter");

const grantArb = (kind: fc.Arbitrary<GrantKind>) =>
  fc.record({
    kind: fc.constant("grant" as const),
    grant: kind,
    validFor: fc.integer({ min: 300, max: 5_000 }),
    basis: basisArb,
  });

const atomicArb: fc.Arbitrary<Step> = fc.oneof(
  { weight: 6, arbitrary: grantArb(grantKindArb) },
  {
    weight: 2,
    arbitrary: fc.record({
      kind: fc.constant("auth" as const),
      status: fc.constantFrom("success", "success", "pending", "expired", undefined),
    }),
  },
  {
    weight: 4,
    arbitrary: fc.record({
      kind: fc.constant("answer" as const),
      answers: fc.tuple(answerArb, answerArb, answerArb),
    }),
  },
  {
    weight: 5,
    arbitrary: fc.record({
      kind: fc.constant("advance" as const),
      ms: fc.oneof(even(2, 3_000), even(2, 36_000)),
    }),
  },
  {
    weight: 2,
    arbitrary: fc.record({ kind: fc.constant("skew" as const), ms: even(-3_000, 3_000) }),
  },
  {
    weight: 1,
    arbitrary: fc.constantFrom(
      { kind: "hide" as const },
      { kind: "show" as const },
      { kind: "focus" as const },
    ),
  },
  {
    weight: 1,
    arbitrary: fc.constantFrom({ kind: "disconnect" as const }, { kind: "reconnect" as const }),
  },
  {
    weight: 1,
    arbitrary: fc.record({ kind: fc.constant("profiles" as const), ready: fc.boolean() }),
  },
  {
    weight: 4,
    arbitrary: fc.record({
      kind: fc.constant("emit" as const),
      event: fc.constantFrom(
        ...gatedEvents,
        "profile_command",
        "profile_command",
        "profile_command",
      ),
      id: fc.constantFrom("light", "aux", "brake", "drive-forward", ""),
      enabled: fc.constantFrom(true, true, false, undefined),
      brake: fc.constantFrom(false, false, false, true),
    }),
  },
  {
    weight: 2,
    arbitrary: fc.record({ kind: fc.constant("core" as const), error: even(-5_000, 5_000) }),
  },
);

// Runs of steps as a hub and an operator produce them, so that random
// sequences spend most of their time with an open grant, where the gate's
// decisions matter, instead of waiting for a lucky order of atomic steps.
// A fresh start as after switching back to the window: the refocus resets
// the gate (unless it is open), whatever synchronisation was in flight is
// answered, and the hub authenticates, grants and answers the new one.
const openArb: fc.Arbitrary<Step[]> = fc
  .tuple(fc.constantFrom("success", "pending"), grantArb(openKindArb), even(0, 40))
  .map(([status, grant, processing]) => {
    const answer: Step = {
      kind: "answer",
      answers: [
        { ok: true, processing },
        { ok: true, processing: 0 },
        { ok: false, how: "timeout" },
      ],
    };
    return [{ kind: "focus" }, answer, { kind: "auth", status }, grant, answer];
  });

// A renewal as the hub sends it, with a prompt answer to whatever
// synchronisation the grant started.
const renewArb: fc.Arbitrary<Step[]> = fc
  .tuple(even(2, 2_400), grantArb(openKindArb), even(0, 20), fc.option(atomicArb, { freq: 2 }))
  .map(([ms, grant, processing, extra]) => [
    { kind: "advance", ms },
    grant,
    // Whatever else happens comes while the synchronisation is in flight.
    ...(extra === null ? [] : [extra]),
    {
      kind: "answer",
      answers: [
        { ok: true, processing },
        { ok: true, processing: 0 },
        { ok: true, processing: 2 },
      ],
    },
  ]);

// A profile synchronisation as the hub runs it while the operator drives:
// keys are released, the brake is pressed and a start is tried before the
// profiles are ready again.
const syncArb: fc.Arbitrary<Step[]> = fc
  .shuffledSubarray(
    [
      { id: "drive-forward", enabled: false, brake: false },
      { id: "brake", enabled: true, brake: true },
      { id: "drive-reverse", enabled: true, brake: false },
      { id: "brake", enabled: false, brake: false },
    ],
    { minLength: 1 },
  )
  .map((emits) => [
    { kind: "profiles", ready: false },
    ...emits.map((e): Step => ({ kind: "emit", event: "profile_command", ...e })),
    { kind: "profiles", ready: true },
  ]);

const stepsArb = (minLength: number, maxLength: number): fc.Arbitrary<Step[]> =>
  fc
    .array(
      fc.oneof(
        { weight: 4, arbitrary: atomicArb.map((step) => [step]) },
        { weight: 1, arbitrary: openArb },
        { weight: 4, arbitrary: renewArb },
        { weight: 1, arbitrary: syncArb },
      ),
      { minLength, maxLength, size: "max" },
    )
    .map((runs) => runs.flat());

// ---------------------------------------------------------------------------
// The reference model: plain data and the rules of when an event may pass.

interface ModelGrant {
  control: boolean;
  observe: boolean;
  basis: string | null;
  serverTime: number;
  validUntil: number | null;
  lease: { start: number; end: number } | null;
}

interface Anchor {
  server: number;
  mono: number;
  u: number;
}

interface Model {
  connected: boolean;
  documentHidden: boolean;
  hidden: boolean;
  authenticated: boolean;
  invalid: boolean;
  unsynced: boolean;
  epoch: number;
  grant: ModelGrant | null;
  localExpiry: number;
  lastServerTime: number;
  granted: boolean;
  /** Control was open on this connection and no grant has since taken it away. */
  heldControl: boolean;
  anchor: Anchor | null;
  /** The anchor the link's own synchronisation set. */
  linkAnchor: Anchor | null;
  switchedOn: string[];
  profilesReady: boolean;
  batch: { epoch: number; sentAt: number } | null;
  p4: boolean;
  /** What the gate must have sent and told the consumer during the current step. */
  sent: unknown[];
  calls: string[];
}

function serverNow(m: Model, mono: number): number {
  return m.anchor === null ? Number.NaN : m.anchor.server + (mono - m.anchor.mono);
}

function margin(m: Model): number {
  return m.anchor === null ? Infinity : Math.max(250, 2 * m.anchor.u + 50);
}

/** The grant permits acting at this instant, by the server clock widened by its uncertainty. */
function permits(m: Model, mono: number): boolean {
  const g = m.grant;
  if (m.anchor === null || g === null || (!g.control && !g.observe) || g.validUntil === null) {
    return false;
  }
  const now = serverNow(m, mono);
  const u = m.anchor.u;
  if (now + u >= g.validUntil) return false;
  if (g.basis === "operator" || g.basis === "registrar") return true;
  return (
    g.basis === "renter" && g.lease !== null && now - u >= g.lease.start && now + u < g.lease.end
  );
}

function live(m: Model, mono: number): boolean {
  return (
    m.connected &&
    !m.hidden &&
    !m.invalid &&
    !m.unsynced &&
    mono < m.localExpiry &&
    permits(m, mono)
  );
}

function mediaOpen(m: Model, mono: number): boolean {
  const g = m.grant;
  return (
    live(m, mono) &&
    g !== null &&
    g.validUntil !== null &&
    mono < m.localExpiry - margin(m) &&
    serverNow(m, mono) < g.validUntil - margin(m)
  );
}

/**
 * A stop (a revocation's, a switch-off or a brake) passes while the socket is
 * connected and the page has held control on it, whatever the grant's state,
 * and otherwise while the grant is live, margin or not, and whatever the
 * profiles' readiness; everything else needs the grant open with its margin
 * and, for profiles, the profiles ready.
 */
function mayPass(m: Model, mono: number, event: string, stop = false): boolean {
  if (stop && m.connected && m.heldControl) return true;
  const g = m.grant;
  if (!m.connected || !live(m, mono) || g === null) return false;
  if (!stop && !mediaOpen(m, mono)) return false;
  const right =
    event === "observer:watch" ? g.observe : event === "observer:signal" ? true : g.control;
  if (!right) return false;
  return event !== "profile_command" || stop || m.profilesReady;
}

function profileCommand(id: string, enabled: boolean | undefined) {
  return enabled === undefined ? { profile_id: id } : { profile_id: id, enabled };
}

/** What a passing profile command does to the set of switched-on profiles. */
function noteSwitch(m: Model, id: string, enabled: boolean | undefined): void {
  if (id === "") return;
  const index = m.switchedOn.indexOf(id);
  if (enabled === false) {
    if (index >= 0) m.switchedOn.splice(index, 1);
  } else if (index < 0) {
    m.switchedOn.push(id);
  }
}

/**
 * A loss: the stops leave whenever the socket is connected (holding control,
 * the page may always stop the robot); a profile is forgotten only once its
 * switch-off has left.
 */
function lose(m: Model, mono: number, reason: string): void {
  if (m.granted && m.grant?.control === true) {
    const pass = live(m, mono) || (m.connected && m.heldControl);
    for (const id of linkStopIds) {
      if (!pass) continue;
      m.sent.push({ event: "profile_command", args: [{ profile_id: id, enabled: false }] });
      noteSwitch(m, id, false);
    }
    if (pass && !m.p4) {
      m.sent.push({
        event: "wendrell_command",
        args: [{ tessirod_id: testRobot, event: "camera:stream", payload: "0" }],
      });
    }
    for (const id of m.switchedOn) {
      if (pass)
        m.sent.push({ event: "profile_command", args: [{ profile_id: id, enabled: false }] });
    }
    if (pass) m.switchedOn = [];
  }
  m.granted = false;
  m.calls.push("control:false", "viewing:false", `lost:${reason}`);
}

function settle(m: Model, mono: number): void {
  if (!mediaOpen(m, mono)) {
    if (m.granted) lose(m, mono, "deadline");
    return;
  }
  if (m.grant?.control === true) m.heldControl = true;
  if (!m.granted && m.grant !== null) {
    m.granted = true;
    m.calls.push(`control:${m.grant.control}`, "viewing:true", `granted:${m.grant.basis}`);
  }
}

function resetPeriod(m: Model): void {
  m.invalid = true;
  m.unsynced = true;
  m.epoch += 1;
}

/** The first instant at which the open grant closes by either clock. */
function closingInstant(m: Model): number {
  const g = m.grant;
  if (g === null || g.validUntil === null || m.anchor === null) return -Infinity;
  const byServer = g.validUntil - margin(m) - m.anchor.server + m.anchor.mono;
  return Math.min(byServer, m.localExpiry - margin(m));
}

// ---------------------------------------------------------------------------

// The comparisons after every step of every run. Building an assertion costs
// far more than the comparison, and a thousand runs make tens of thousands of
// them, so a comparison goes to expect only when it fails, for the message.
// A strictly equal pair is also equal to toEqual, so nothing passes that
// expect would fail.
function same(actual: unknown, expected: unknown, label: string): void {
  if (!Object.is(actual, expected)) expect(actual, label).toBe(expected);
}

function equal(actual: unknown, expected: unknown, label: string): void {
  if (!isDeepStrictEqual(actual, expected)) expect(actual, label).toEqual(expected);
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function grantPayload(step: Extract<Step, { kind: "grant" }>, hubNow: number, m: Model): unknown {
  const lease = {
    leaseId: "L-7",
    startedAt: iso(hubNow - hourMs),
    expiresAt: iso(hubNow + hourMs),
  };
  const base = {
    protocolVersion: 1,
    deviceId: testRobot,
    serverTime: iso(hubNow),
    accessBasis: step.basis,
    canControl: true,
    canObserve: false,
    validUntil: iso(hubNow + step.validFor),
    lease: null as unknown,
  };
  switch (step.grant) {
    case "control":
      return base;
    case "observe":
      return { ...base, canControl: false, canObserve: true, lease };
    case "renter":
      return { ...base, accessBasis: "renter", lease };
    case "none":
      return { ...base, canControl: false, validUntil: null };
    case "expired":
      return { ...base, serverTime: iso(hubNow - 4_000), validUntil: iso(hubNow - 1_000) };
    case "older": {
      const issued = Number.isFinite(m.lastServerTime) ? m.lastServerTime - 1 : hubNow - 1;
      return { ...base, serverTime: iso(issued), validUntil: iso(issued + step.validFor) };
    }
    case "foreign":
      return { ...base, deviceId: "TSD-0001" };
    case "malformed":
      return { ...base, canControl: "yes" };
    case "tooLong":
      return { ...base, validUntil: iso(hubNow + 5_001) };
  }
}

function modelGrant(step: Extract<Step, { kind: "grant" }>, payload: unknown): ModelGrant | null {
  if (step.grant === "foreign" || step.grant === "malformed" || step.grant === "tooLong")
    return null;
  const p = payload as Record<string, unknown>;
  const lease = p.lease as { startedAt: string; expiresAt: string } | null;
  return {
    control: p.canControl === true,
    observe: p.canObserve === true,
    basis: p.accessBasis as string | null,
    serverTime: Date.parse(p.serverTime as string),
    validUntil: p.validUntil === null ? null : Date.parse(p.validUntil as string),
    lease:
      lease === null
        ? null
        : { start: Date.parse(lease.startedAt), end: Date.parse(lease.expiresAt) },
  };
}

/** What one run reached, so that the test can tell a generator that never opens the gate. */
interface Coverage {
  openControl: boolean;
  stopsSent: boolean;
  /** A switch-off or a brake went out while the profiles were not ready. */
  stopWhileSyncing: boolean;
}

async function runScenario(startHidden: boolean, p4: boolean, steps: Step[]): Promise<Coverage> {
  const coverage: Coverage = { openControl: false, stopsSent: false, stopWhileSyncing: false };
  const h = createGateHarness({ hidden: startHidden, p4 });
  const m: Model = {
    connected: true,
    documentHidden: startHidden,
    hidden: startHidden,
    authenticated: false,
    invalid: true,
    unsynced: true,
    epoch: 0,
    grant: null,
    localExpiry: -Infinity,
    lastServerTime: -Infinity,
    granted: false,
    heldControl: false,
    anchor: null,
    linkAnchor: null,
    switchedOn: [],
    profilesReady: true,
    batch: null,
    p4,
    sent: [],
    calls: [],
  };

  const check = (label: string) => {
    const mono = h.monotonic();
    const sent = h.socket.takeSent();
    const syncs = sent.filter((s) => s.event === "time:sync");
    if (syncs.length > 0) {
      // A synchronisation may start only while authenticated, connected and
      // visible, and never beside another one.
      same(syncs.length, 3, label);
      same(m.authenticated && m.connected && !m.hidden && m.batch === null, true, label);
      const at = h.socket.pending.find((p) => p.event === "time:sync")?.at ?? Date.now();
      m.batch = { epoch: m.epoch, sentAt: mono - (Date.now() - at) };
    }
    equal(
      sent.filter((s) => s.event !== "time:sync"),
      m.sent,
      label,
    );
    if (m.sent.some((s) => (s as { event: string }).event === "wendrell_command")) {
      coverage.stopsSent = true;
    }
    equal(h.takeCalls(), m.calls, label);
    m.sent = [];
    m.calls = [];
    for (const event of gatedEvents) {
      same(canEmit(h.socket, event), mayPass(m, mono, event), `${label}: canEmit ${event}`);
    }
    expect(canEmitStop(h.socket), `${label}: canEmitStop`).toBe(
      mayPass(m, mono, "profile_command", true),
    );
    const open = mediaOpen(m, mono);
    if (open && m.grant?.control === true) coverage.openControl = true;
    same(h.gate.isMediaOpen(), open, label);
    same(h.gate.isOpen(), open && m.grant?.control === true, label);
    // The consumer holds a grant exactly while the gate is open.
    same(m.granted, open, label);
  };

  for (const [index, step] of steps.entries()) {
    const mono = h.monotonic();
    const hubNow = h.hubNow();
    switch (step.kind) {
      case "grant": {
        const payload = grantPayload(step, hubNow, m);
        const grant = modelGrant(step, payload);
        h.socket.receive("lease_state", payload);
        if (grant === null || grant.serverTime < m.lastServerTime) {
          lose(m, mono, "invalid_lease");
          m.grant = null;
          m.invalid = true;
          break;
        }
        m.lastServerTime = grant.serverTime;
        const held = m.grant;
        if (
          (!grant.control && !grant.observe) ||
          (held !== null && (held.control !== grant.control || held.observe !== grant.observe))
        ) {
          lose(m, mono, "revoked");
        }
        if (!grant.control) m.heldControl = false;
        m.grant = grant;
        m.localExpiry =
          grant.validUntil === null ? -Infinity : mono + (grant.validUntil - grant.serverTime);
        m.authenticated = true;
        m.invalid = false;
        m.calls.push(`lease:${iso(grant.serverTime)}`);
        settle(m, mono);
        break;
      }
      case "auth": {
        h.socket.receive("auth_state", step.status === undefined ? {} : { status: step.status });
        if (step.status === "success" || step.status === "pending") m.authenticated = true;
        if (step.status !== "success") {
          lose(m, mono, "auth");
          if (m.grant !== null)
            m.grant = { ...m.grant, control: false, observe: false, validUntil: null };
        }
        break;
      }
      case "answer": {
        const pending = h.socket.takePending("time:sync");
        const batch = m.batch;
        if (batch === null) {
          expect(pending, "no synchronisation is waiting").toEqual([]);
          break;
        }
        const samples: Anchor[] = [];
        pending.forEach((entry, i) => {
          const answer = step.answers[i] as Answer;
          if (!answer.ok) {
            if (answer.how === "timeout") failAck(entry);
            else
              answerAck(entry, {
                protocolVersion: 1,
                serverReceivedAt: 5,
                serverSentAt: iso(hubNow),
              });
            return;
          }
          // A hub cannot take longer than the round trip; a sample that
          // claims so is refused, which the clock's own tests cover.
          const processing = Math.min(answer.processing, mono - batch.sentAt);
          answerAck(entry, {
            protocolVersion: 1,
            serverReceivedAt: iso(hubNow - processing),
            serverSentAt: iso(hubNow),
          });
          const rtt = mono - batch.sentAt - processing;
          if (rtt >= 0) samples.push({ server: hubNow + rtt / 2, mono, u: rtt / 2 });
        });
        await flushPromises();
        m.batch = null;
        const best = samples.reduce<Anchor | null>(
          (a, s) => (a === null || s.u < a.u ? s : a),
          null,
        );
        if (best !== null && batch.epoch === m.epoch && m.connected) {
          m.anchor = best;
          m.linkAnchor = best;
          settle(m, mono);
          m.unsynced = false;
        }
        settle(m, mono);
        break;
      }
      case "advance": {
        const closes = closingInstant(m);
        if (m.granted && closes <= mono + step.ms) {
          vi.advanceTimersByTime(closes - mono);
          expect(h.gate.isMediaOpen(), `step ${index}: closed at its deadline`).toBe(false);
          lose(m, closes, "deadline");
          vi.advanceTimersByTime(mono + step.ms - closes);
        } else {
          vi.advanceTimersByTime(step.ms);
        }
        break;
      }
      case "skew":
        h.hub.offset += step.ms;
        break;
      case "hide":
      case "show":
      case "focus": {
        if (step.kind !== "focus") m.documentHidden = step.kind === "hide";
        if (step.kind === "focus") h.page.focus();
        else h.page.setHidden(m.documentHidden);
        if (step.kind === "focus" && !m.hidden && !m.documentHidden && mediaOpen(m, mono)) break;
        lose(m, mono, step.kind === "focus" ? "focus" : m.documentHidden ? "hidden" : "resume");
        m.hidden = m.documentHidden;
        resetPeriod(m);
        break;
      }
      case "disconnect":
        if (!m.connected) break;
        m.connected = false;
        h.socket.drop();
        lose(m, mono, "disconnect");
        m.heldControl = false;
        m.authenticated = false;
        resetPeriod(m);
        m.grant = null;
        m.lastServerTime = -Infinity;
        break;
      case "reconnect":
        if (m.connected) break;
        m.connected = true;
        h.socket.open();
        break;
      case "profiles":
        h.state.profilesReady = step.ready;
        m.profilesReady = step.ready;
        break;
      case "emit": {
        const command = profileCommand(step.id, step.enabled);
        const isProfile = step.event === "profile_command";
        const payload = isProfile
          ? step.brake
            ? markStopCommand(command)
            : command
          : { id: step.id };
        const stop = isProfile && (step.enabled === false || step.brake);
        h.socket.emit(step.event, payload);
        if (mayPass(m, mono, step.event, stop)) {
          if (stop && !m.profilesReady) coverage.stopWhileSyncing = true;
          m.sent.push({ event: step.event, args: [payload] });
          if (step.event === "profile_command") noteSwitch(m, step.id, step.enabled);
        }
        break;
      }
      case "core": {
        // A web-service answer with a stamp that is off by `error`, 20 ms round trip.
        h.clock.observeHttp(iso(hubNow + step.error), mono - 20, mono);
        const defended = !m.unsynced && m.linkAnchor !== null;
        const young = m.anchor !== null && mono - m.anchor.mono < 30_000;
        if (!defended && !young) {
          m.anchor = { server: hubNow + step.error + 10, mono, u: 10 };
          settle(m, mono);
        }
        break;
      }
    }
    await flushPromises();
    check(`step ${index} ${JSON.stringify(step)}`);
  }

  const mono = h.monotonic();
  h.gate.dispose();
  lose(m, mono, "dispose");
  expect(
    h.socket.takeSent().filter((s) => s.event !== "time:sync"),
    "dispose",
  ).toEqual(m.sent);
  expect(h.takeCalls(), "dispose").toEqual(m.calls);
  for (const event of gatedEvents) expect(canEmit(h.socket, event), "after dispose").toBe(false);
  return coverage;
}

/** Taken before any test installs fake timers. */
const realSetTimeout = globalThis.setTimeout;

/** A page that starts hidden cannot synchronise until shown; a few runs are enough for that. */
const startsHiddenArb = fc.constantFrom(false, false, false, true);

describe("LeaseGate against its reference model", () => {
  it("agrees on every step of random sequences, and every loss sends its stops", async () => {
    const runs = 1000;
    let openControl = 0;
    let stopsSent = 0;
    let stopWhileSyncing = 0;
    await fc.assert(
      fc.asyncProperty(
        startsHiddenArb,
        fc.boolean(),
        stepsArb(1, 30),
        async (hidden, p4, steps) => {
          // The scenarios run on fake timers and settle in microtasks only;
          // a turn of the real event loop between runs lets the test runner
          // hear from this worker while the property runs.
          await new Promise((resolve) => realSetTimeout(resolve, 0));
          const coverage = await runScenario(hidden, p4, steps);
          if (coverage.openControl) openControl += 1;
          if (coverage.stopsSent) stopsSent += 1;
          if (coverage.stopWhileSyncing) stopWhileSyncing += 1;
        },
      ),
      { numRuns: runs },
    );
    // A generator whose sequences rarely open the gate would pass without
    // testing anything; most runs must hold control, and many must lose it
    // while the stops can still pass.
    expect(openControl).toBeGreaterThan(runs / 2);
    expect(stopsSent).toBeGreaterThan(runs / 5);
    // Released keys and the brake while the profiles are being synchronised.
    expect(stopWhileSyncing).toBeGreaterThan(runs / 50);
    // Fifteen seconds on a quiet machine; the limit only tells a hang, and a
    // loaded two-core machine has needed more than 60.
  }, 180_000);
});

// ---------------------------------------------------------------------------
// A page that stops running for a while (a long task, a loaded machine) while
// the operator holds a drive key. The hub keeps renewing the grant on its own
// clock; its renewals wait in the socket until the page runs again. When the
// page resumes, the overdue timers, the hub's queued renewals and the key's
// release (when it came during the stall) run in any order, all at the
// stall's end by the page's clocks.

const renewEveryMs = 2_000;
const grantMs = 5_000;
const forward = "drive-forward";
const light = "light";

type Resumed = "timers" | "release" | "renewals";

interface StallCase {
  /** When, after the last renewal before it, the stall begins. */
  before: number;
  /** How many renewals come and go normally before the stall. */
  renewalsBefore: number;
  stall: number;
  released: boolean;
  order: Resumed[];
}

const stallArb: fc.Arbitrary<StallCase> = fc.record({
  before: fc.integer({ min: 0, max: renewEveryMs - 1 }),
  renewalsBefore: fc.integer({ min: 0, max: 3 }),
  stall: fc.oneof(fc.integer({ min: 0, max: 15_000 }), fc.integer({ min: 4_000, max: 9_000 })),
  released: fc.boolean(),
  order: fc.shuffledSubarray<Resumed>(["timers", "release", "renewals"], {
    minLength: 3,
    maxLength: 3,
  }),
});

/** What the robot does after the commands the hub received, in order. */
function robotState(sent: { event: string; args: unknown[] }[]): Map<string, boolean> {
  const on = new Map<string, boolean>();
  for (const { event, args } of sent) {
    if (event !== "profile_command") continue;
    const { profile_id: id, enabled } = args[0] as { profile_id: string; enabled?: boolean };
    on.set(id, enabled !== false);
  }
  return on;
}

async function runStall(c: StallCase): Promise<{ lapsed: boolean }> {
  // The drive as the control screen keeps it: keys held while control is
  // open, forgotten when the link reports a loss.
  const held = new Set<string>();
  let control = false;
  let lost = false;
  const h = createGateHarness({
    p4: true,
    onLost: () => held.clear(),
  });
  const hubSent: { event: string; args: unknown[]; at: number }[] = [];
  const collect = () => {
    for (const s of h.socket.takeSent()) {
      if (s.event !== "time:sync") hubSent.push({ ...s, at: h.monotonic() });
    }
    for (const call of h.takeCalls()) {
      if (call.startsWith("control:")) control = call === "control:true";
      if (call.startsWith("lost:")) lost = true;
    }
  };
  const answer = async () => {
    await h.answerSync(2);
    collect();
  };
  /** The hub's renewal issued at hub time `at`, delivered now. */
  const renewal = (at: number) =>
    h.socket.receive("lease_state", {
      ...h.grant(),
      serverTime: iso(at),
      validUntil: iso(at + grantMs),
    });

  await h.open();
  let lastRenewal = h.hubNow();
  renewal(lastRenewal);
  collect();
  expect(control, "the gate opens").toBe(true);
  // The operator holds W and has switched a light on.
  for (const id of [light, forward]) {
    h.socket.emit("profile_command", { profile_id: id, enabled: true, value: 100 });
    held.add(id);
  }
  collect();
  held.delete(light);

  for (let i = 0; i < c.renewalsBefore; i += 1) {
    vi.advanceTimersByTime(renewEveryMs);
    lastRenewal = h.hubNow();
    renewal(lastRenewal);
    await answer();
  }
  vi.advanceTimersByTime(c.before);
  collect();
  expect(control, "control holds before the stall").toBe(true);

  // The stall: the page's clocks move on, nothing runs.
  const stallStart = h.hubNow();
  const stallEndMono = h.monotonic() + c.stall;
  h.pause.at = stallEndMono;
  const stallEnd = h.hubNow();
  const queued: number[] = [];
  for (let at = lastRenewal + renewEveryMs; at <= stallEnd; at += renewEveryMs) {
    if (at > stallStart) queued.push(at);
  }

  for (const step of c.order) {
    if (step === "timers") {
      vi.advanceTimersByTime(stallEndMono - h.timerTime());
    } else if (step === "renewals") {
      for (const at of queued) renewal(at);
    } else if (c.released && held.has(forward)) {
      held.delete(forward);
      sendProfileCommand(h.socket, forward, false);
    }
    await flushPromises();
    collect();
  }
  h.pause.at = null;
  expect(h.monotonic()).toBe(stallEndMono);

  // One renewal period of the running page, with the hub renewing on time.
  let next = (queued.at(-1) ?? lastRenewal) + renewEveryMs;
  const deadline = stallEndMono + renewEveryMs;
  while (h.monotonic() < deadline) {
    const step = Math.min(next - h.hubNow(), deadline - h.monotonic());
    vi.advanceTimersByTime(Math.max(0, step));
    if (h.hubNow() >= next) {
      renewal(next);
      next += renewEveryMs;
    }
    await answer();
  }

  const robot = robotState(hubSent);
  // The page's clocks saw the grant run out before a renewal reached it.
  const lapsed = lost;
  const label = JSON.stringify(c);
  if (c.released || lapsed) {
    expect(robot.get(forward), `${label}: the robot stops`).toBe(false);
    const stopAt = hubSent.find(
      (s) =>
        s.event === "profile_command" &&
        (s.args[0] as { profile_id: string }).profile_id === forward &&
        (s.args[0] as { enabled?: boolean }).enabled === false,
    )?.at;
    expect(stopAt, `${label}: within one renewal of the page running again`).toBeLessThanOrEqual(
      deadline,
    );
  }
  if (lapsed) {
    // The loss switched off what the page had switched on.
    expect(robot.get(light), `${label}: the light off`).toBe(false);
  }
  if (!c.released && !lapsed) {
    // A short stall with the key still held: the grant held, and so does the key.
    expect(robot.get(forward), `${label}: still driving`).toBe(true);
  }
  h.gate.dispose();
  return { lapsed };
}

describe("a page that stalls while a key is held", () => {
  it("stops the robot within one renewal after the page runs again", async () => {
    let lapsed = 0;
    await fc.assert(
      fc.asyncProperty(stallArb, async (c) => {
        await new Promise((resolve) => realSetTimeout(resolve, 0));
        if ((await runStall(c)).lapsed) lapsed += 1;
      }),
      { numRuns: 400 },
    );
    // Most runs must stall past the grant, where the stops were lost.
    expect(lapsed).toBeGreaterThan(100);
  }, 120_000);

  it.each<[string, Resumed[]]>([
    ["the key's release first", ["release", "timers", "renewals"]],
    ["the overdue timer first", ["timers", "release", "renewals"]],
    ["the queued renewals first", ["renewals", "release", "timers"]],
  ])("an 8 s stall, resumed with %s", async (_name, order) => {
    await runStall({ before: 500, renewalsBefore: 1, stall: 8_000, released: true, order });
  });
});
