// The rental desk of the core stand-in: leases of the accounts, the weekly
// schedules of the test-drive robots and the booking of their free slots.
// One desk belongs to each stand-in state and lives as long as it; tests
// reach it with `deskOf(core.state)` to add leases, take slots or close a
// robot to leasing.
//
// Every schedule rule is in maker time (UTC+7): a day's slots run from 09:00
// to 17:00 maker time in 30-minute steps, free, with the 12:00 slot disabled
// for the midday service round and two paid evening sessions after it. The
// slots of a date are the same on every run; which of them other renters
// hold follows from the slot id, so a schedule looks lived-in yet stays
// reproducible.

import { demoAccount } from "./state.mjs";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
/** Maker time is UTC+7, with no daylight saving. */
const MAKER_OFFSET = 7 * HOUR;

const FREE_SLOT_MINUTES = 30;
const FIRST_FREE_SLOT = 9 * 60;
const LAST_FREE_SLOT_END = 17 * 60;
const SERVICE_ROUND = 12 * 60;
const PAID_SESSIONS = [
  { start: 18 * 60, end: 19 * 60 },
  { start: 19 * 60, end: 20 * 60 },
];
const PAID_PRICE = "12.50";

/** Names of the other renters who hold some of the slots. */
const OTHER_RENTERS = ["Ilsa Varro", "Teodor Maaske", "Quen Aldis"];

/** The robots of the rental desk. GRESHAWK is shown but closed to leasing. */
function deskDevices() {
  return new Map([
    [
      "TSD-9651",
      { id: "TSD-9651", kind: "tessirod", name: "Pelkor", allowLeasing: true, image: null },
    ],
    [
      "TSD-1851",
      { id: "TSD-1851", kind: "tessirod", name: "Greshawk", allowLeasing: false, image: null },
    ],
    [
      "TSD-3302",
      { id: "TSD-3302", kind: "tessirod", name: "Korrin", allowLeasing: false, image: null },
    ],
  ]);
}

function twoDigits(value) {
  return String(value).padStart(2, "0");
}

/** "HH:MM" of minutes since midnight. */
function clockText(minutes) {
  return `${twoDigits(Math.floor(minutes / 60))}:${twoDigits(minutes % 60)}`;
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * The instant (ms) at which a maker-time date "YYYY-MM-DD" begins, or null
 * for a text that is no real date.
 */
export function makerDayStart(date) {
  const match = DATE.exec(typeof date === "string" ? date : "");
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number);
  const utc = Date.UTC(year, month - 1, day);
  const check = new Date(utc);
  if (
    check.getUTCFullYear() !== year ||
    check.getUTCMonth() !== month - 1 ||
    check.getUTCDate() !== day
  ) {
    return null;
  }
  return utc - MAKER_OFFSET;
}

/** The maker-time date "YYYY-MM-DD" of an instant. */
export function makerDate(ms) {
  return new Date(ms + MAKER_OFFSET).toISOString().slice(0, 10);
}

/** True when the maker-time date is a Monday. */
function isMonday(date) {
  const start = makerDayStart(date);
  return start !== null && new Date(start + MAKER_OFFSET).getUTCDay() === 1;
}

function iso(ms) {
  return new Date(ms).toISOString();
}

/** A small stable hash, so that "random" slot holders are the same on every run. */
function hash(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

/** The slots of one robot on one maker-time date, in time order. */
function slotsOfDate(deviceId, date) {
  const dayStart = makerDayStart(date);
  const compact = date.replaceAll("-", "");
  const slot = (start, end, fields) => ({
    id: `slot-${compact}-${clockText(start).replace(":", "")}`,
    deviceId,
    date,
    startTime: clockText(start),
    endTime: clockText(end),
    startMs: dayStart + start * MINUTE,
    endMs: dayStart + end * MINUTE,
    ...fields,
  });
  const slots = [];
  for (let start = FIRST_FREE_SLOT; start < LAST_FREE_SLOT_END; start += FREE_SLOT_MINUTES) {
    const disabled = start === SERVICE_ROUND;
    slots.push(
      slot(start, start + FREE_SLOT_MINUTES, {
        status: disabled ? "disabled" : "open",
        price: "0.00",
      }),
    );
  }
  for (const session of PAID_SESSIONS) {
    slots.push(slot(session.start, session.end, { status: "open", price: PAID_PRICE }));
  }
  return slots;
}

/** The demo account's own rental: a month's subscription of a robot outside its roster. */
function demoLeases(now) {
  const started = Math.floor((now - 3 * DAY) / HOUR) * HOUR;
  return [
    {
      leaseId: "lease-demo-korrin",
      deviceId: "TSD-3302",
      mode: "subscription",
      amountEur: "49.00",
      slotId: null,
      startedAt: iso(started),
      expiresAt: iso(started + 30 * DAY),
      cancelled: false,
    },
  ];
}

let leaseCounter = 0;

function newLeaseId() {
  leaseCounter += 1;
  return `lease-${Date.now().toString(36)}-${leaseCounter}`;
}

/** The desk over `state`'s clock. */
export function createDesk(state) {
  let devices;
  let leases;
  let taken;

  const reset = () => {
    devices = deskDevices();
    leases = new Map([[demoAccount.subject, demoLeases(state.now())]]);
    taken = new Map();
  };
  reset();

  const leasesOf = (subject) => {
    let list = leases.get(subject);
    if (!list) {
      list = [];
      leases.set(subject, list);
    }
    return list;
  };

  /** Who holds a slot: { subject, renterName, leaseId } or null. */
  const holderOf = (slot) => {
    const held = taken.get(slot.id);
    if (held) return held;
    for (const [subject, list] of leases) {
      const lease = list.find(
        (l) => l.slotId === slot.id && l.deviceId === slot.deviceId && !l.cancelled,
      );
      if (lease) return { subject, renterName: lease.renterName ?? null, leaseId: lease.leaseId };
    }
    // Some slots are held by other renters from the start.
    if (slot.price === "0.00" && hash(`${slot.deviceId}/${slot.id}`) % 4 === 0) {
      const name = OTHER_RENTERS[hash(slot.id) % OTHER_RENTERS.length];
      return { subject: null, renterName: name, leaseId: null };
    }
    return null;
  };

  const statusOf = (lease) => {
    if (lease.cancelled) return "cancelled";
    if (lease.expiresAt !== null && Date.parse(lease.expiresAt) <= state.now()) return "completed";
    return "active";
  };

  const agreementOf = (lease) => {
    const device = devices.get(lease.deviceId);
    return {
      leaseId: lease.leaseId,
      deviceId: lease.deviceId,
      deviceKind: device?.kind ?? "tessirod",
      deviceName: device?.name ?? lease.deviceId,
      image: device?.image ?? null,
      status: statusOf(lease),
      mode: lease.mode,
      amountEur: lease.amountEur,
      isFree: /^0(?:\.0+)?$/.test(lease.amountEur),
      slotId: lease.slotId,
      startedAt: lease.startedAt,
      expiresAt: lease.expiresAt,
    };
  };

  return {
    /** A robot of the desk, or null. */
    device(id) {
      return devices.get(id) ?? null;
    },

    /** The leases answer of an account. */
    agreementsOf(subject) {
      return leasesOf(subject).map(agreementOf);
    },

    /**
     * The week answer's slots from the maker-time Monday `week` for an
     * account (or none): every slot of the seven days, in time order.
     */
    weekSlots(deviceId, week) {
      const monday = makerDayStart(week);
      const now = state.now();
      const slots = [];
      for (let i = 0; i < 7; i += 1) {
        for (const slot of slotsOfDate(deviceId, makerDate(monday + i * DAY))) {
          const holder = holderOf(slot);
          slots.push({
            id: slot.id,
            status: slot.status,
            priceEuroToken: slot.price,
            startedAt: iso(slot.startMs),
            expiresAt: iso(slot.endMs),
            date: slot.date,
            startTime: slot.startTime,
            endTime: slot.endTime,
            isAvailable: holder === null && slot.startMs > now,
            ...(holder?.renterName ? { renterName: holder.renterName } : {}),
          });
        }
      }
      return slots;
    },

    /**
     * Books a free slot for an account. Resolves to `{ status, intent }`
     * (201 for a new lease, 200 when the account already holds this very
     * slot, so that a repeated request after a lost answer does no harm) or
     * `{ status, error }`.
     */
    book(account, deviceId, request) {
      const device = devices.get(deviceId);
      if (!device) return { status: 404, error: "Unknown device." };
      const { slotId, slotDate, startTime, endTime, priceEur } = request ?? {};
      if ([slotId, slotDate, startTime, endTime, priceEur].some((v) => typeof v !== "string")) {
        return {
          status: 400,
          error: "slotId, slotDate, startTime, endTime and priceEur are required.",
        };
      }
      if (makerDayStart(slotDate) === null)
        return { status: 400, error: "slotDate must be a date." };
      const slot = slotsOfDate(deviceId, slotDate).find((s) => s.id === slotId);
      if (!slot || slot.startTime !== startTime || slot.endTime !== endTime) {
        return { status: 404, error: "Unknown slot." };
      }
      if (!/^0(?:\.0+)?$/.test(priceEur) || slot.price !== "0.00") {
        return { status: 400, error: "Only free slots can be booked here." };
      }
      const now = state.now();
      const holder = holderOf(slot);
      if (holder !== null && holder.subject === account.subject) {
        const lease = leasesOf(account.subject).find((l) => l.leaseId === holder.leaseId);
        if (lease && statusOf(lease) === "active") return { status: 200, intent: intentOf(lease) };
      }
      if (
        !device.allowLeasing ||
        slot.status === "disabled" ||
        holder !== null ||
        slot.startMs <= now
      ) {
        return { status: 409, error: "The slot is unavailable." };
      }
      const held = leasesOf(account.subject).some(
        (l) => l.slotId !== null && /^0(?:\.0+)?$/.test(l.amountEur) && statusOf(l) === "active",
      );
      if (held) return { status: 409, error: "You already have a reservation." };

      const lease = {
        leaseId: newLeaseId(),
        deviceId,
        mode: "slot",
        amountEur: "0.00",
        slotId: slot.id,
        startedAt: iso(slot.startMs),
        expiresAt: iso(slot.endMs),
        renterName: account.name ?? null,
        cancelled: false,
      };
      leasesOf(account.subject).push(lease);
      return { status: 201, intent: intentOf(lease) };
    },

    /**
     * Ends the running lease `leaseId` of robot `deviceId` now, as a takeover
     * does: its end becomes the present moment. Answers the time it ended,
     * or null when no such lease runs.
     */
    endLease(deviceId, leaseId) {
      const now = state.now();
      for (const list of leases.values()) {
        const lease = list.find((l) => l.leaseId === leaseId && l.deviceId === deviceId);
        if (!lease) continue;
        if (statusOf(lease) !== "active" || Date.parse(lease.startedAt) > now) return null;
        lease.expiresAt = iso(now);
        return lease.expiresAt;
      }
      return null;
    },

    // Test controls.

    /**
     * Adds a lease to an account: `{ deviceId, mode, amountEur, slotId,
     * startedAt, expiresAt, leaseId?, cancelled? }`. Returns its id.
     */
    addLease(subject, lease) {
      const leaseId = lease.leaseId ?? newLeaseId();
      leasesOf(subject).push({ cancelled: false, slotId: null, ...lease, leaseId });
      return leaseId;
    },

    /** Marks a slot (by its id) as held by another renter. */
    takeSlot(slotId, renterName = OTHER_RENTERS[0]) {
      taken.set(slotId, { subject: null, renterName, leaseId: null });
    },

    /** Opens or closes a robot to leasing. */
    setAllowLeasing(deviceId, allow) {
      const device = devices.get(deviceId);
      if (!device) throw new RangeError(`unknown device: ${deviceId}`);
      device.allowLeasing = allow;
    },

    /** Sets a robot's photo record, sent exactly as given. */
    setImage(deviceId, image) {
      const device = devices.get(deviceId);
      if (!device) throw new RangeError(`unknown device: ${deviceId}`);
      device.image = image;
    },

    /** Back to the demo desk. */
    reset,
  };
}

function intentOf(lease) {
  return {
    leaseId: lease.leaseId,
    deviceId: lease.deviceId,
    slotId: lease.slotId,
    status: "active",
    isFree: true,
    amountEur: lease.amountEur,
    startedAt: lease.startedAt,
    expiresAt: lease.expiresAt,
  };
}

/** True for a week key: the date of a maker-time Monday. */
export function isWeekKey(value) {
  return typeof value === "string" && isMonday(value);
}

const desks = new WeakMap();

/** The rental desk of a stand-in state, made on first use. */
export function deskOf(state) {
  let desk = desks.get(state);
  if (!desk) {
    desk = createDesk(state);
    desks.set(state, desk);
  }
  return desk;
}
