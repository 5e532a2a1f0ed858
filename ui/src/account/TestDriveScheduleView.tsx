import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { TormvaleApiError } from "../foundation/apiError";
import { serverClock } from "../foundation/serverClock";
import { soundService } from "../foundation/sound";
import { dayMs } from "../foundation/tormvaleTime";
import { bookSlot } from "./bookSlot";
import { publishBooking, requestLeaseReload } from "./bookingStore";
import type { DemoFleetRobot, ScheduleDay, ScheduleSlot } from "./rentalTypes";
import { fetchWeekSchedule } from "./schedule";
import { ScheduleClockSwitch } from "./ScheduleClockSwitch";
import { TestDriveFoot } from "./TestDriveFoot";
import { TestDriveUnit } from "./TestDriveUnit";
import {
  bookingErrorText,
  clockCaption,
  dateText,
  dayCountText,
  dayKeyName,
  firstOpenDayIndex,
  lastWeekOffset,
  openSlots,
  scheduleFirstDay,
  slotLabel,
  slotLengthText,
  startsAfter,
  timeText,
  weekLabel,
  type ScheduleClock,
} from "./testDriveText";

export interface TestDriveScheduleViewProps {
  robot: DemoFleetRobot;
  clock: ScheduleClock;
  /** Server time, ticking. */
  now: number;
  authToken: string | null;
  isAuthenticated: boolean;
  onAuthenticationToggle: () => void;
  onClockChange: (clock: ScheduleClock) => void;
  onBack: () => void;
}

/** A loaded week, kept with the load it answers; days null when the load failed. */
interface LoadedWeek {
  key: string;
  days: ScheduleDay[] | null;
  dayIndex: number;
}

/** The chosen slot, kept with the load it was chosen from. */
interface ChosenSlot {
  key: string;
  slot: ScheduleSlot;
}

/** Where the booking stands, kept with the token it was made with. */
interface BookingState {
  token: string | null;
  status: "idle" | "booking" | "failed";
  error: string;
}

const noBooking: BookingState = { token: null, status: "idle", error: "" };

/** The week of seven days, in ms from the first. */
const weekDays = 7;

/**
 * The second step of the test drive: the robot's week in maker time, its
 * free slots for the chosen day, and the booking of one of them.
 *
 * A week load belongs to the robot, the first day, the reload count and
 * the token it was made for; state kept with another load's key reads as
 * not there, so a new load shows "loading" with no slot chosen at once,
 * and an answer to an older load is never shown.
 */
export function TestDriveScheduleView({
  robot,
  clock,
  now,
  authToken,
  isAuthenticated,
  onAuthenticationToggle,
  onClockChange,
  onBack,
}: TestDriveScheduleViewProps) {
  const [weekOffset, setWeekOffset] = useState(0);
  const [reloads, setReloads] = useState(0);
  const [loaded, setLoaded] = useState<LoadedWeek | null>(null);
  const [chosen, setChosen] = useState<ChosenSlot | null>(null);
  const [booking, setBooking] = useState<BookingState>(noBooking);
  const bookingAbort = useRef<AbortController | null>(null);

  const first = scheduleFirstDay(now, weekOffset);
  const loadKey = JSON.stringify([robot.id, first, reloads, authToken]);

  useEffect(() => {
    const controller = new AbortController();
    fetchWeekSchedule(robot.id, first, authToken, controller.signal).then(
      (days) => {
        if (controller.signal.aborted) return;
        setLoaded({ key: loadKey, days, dayIndex: firstOpenDayIndex(days, serverClock.now()) });
      },
      () => {
        if (controller.signal.aborted) return;
        setLoaded({ key: loadKey, days: null, dayIndex: 0 });
      },
    );
    return () => controller.abort();
  }, [robot.id, first, authToken, loadKey]);

  // A booking made with a token must not finish under another one, nor
  // after the view is gone.
  useEffect(
    () => () => {
      bookingAbort.current?.abort();
      bookingAbort.current = null;
    },
    [authToken],
  );

  const current = loaded !== null && loaded.key === loadKey ? loaded : null;
  const status = current === null ? "loading" : current.days === null ? "error" : "ready";
  const days = current?.days ?? [];
  const shownDay = status === "ready" ? days[current?.dayIndex ?? 0] : undefined;
  const chosenSlot = chosen !== null && chosen.key === loadKey ? chosen.slot : null;
  const bookingNow = booking.token === authToken ? booking : noBooking;
  const busy = bookingNow.status === "booking";

  const changeWeek = (step: number) => {
    if (busy) return;
    soundService.playClick();
    setWeekOffset((offset) => Math.min(lastWeekOffset, Math.max(0, offset + step)));
  };

  const chooseDay = (index: number) => {
    if (busy || current === null) return;
    soundService.playClick();
    setLoaded({ ...current, dayIndex: index });
    setChosen(null);
  };

  const chooseSlot = (slot: ScheduleSlot) => {
    soundService.playClick();
    setBooking({ token: authToken, status: "idle", error: "" });
    setChosen(chosenSlot?.id === slot.id ? null : { key: loadKey, slot });
  };

  const book = () => {
    soundService.playClick();
    if (!isAuthenticated) {
      onAuthenticationToggle();
      return;
    }
    const token = authToken;
    const slot = chosenSlot;
    if (token === null || slot === null || !slot.available || busy) return;
    if (!startsAfter(slot, serverClock.now())) return;
    setBooking({ token, status: "booking", error: "" });
    const controller = new AbortController();
    bookingAbort.current = controller;
    bookSlot(robot, slot, token, controller.signal).then(
      (booked) => {
        if (controller.signal.aborted) return;
        publishBooking(booked, token);
        requestLeaseReload();
        setBooking({ token, status: "idle", error: "" });
      },
      (error: unknown) => {
        if (controller.signal.aborted) return;
        setBooking({ token, status: "failed", error: bookingErrorText(error) });
        requestLeaseReload();
        // Someone else took the slot meanwhile: show the week as it is now.
        if (error instanceof TormvaleApiError && error.status === 409) {
          setReloads((count) => count + 1);
        }
      },
    );
  };

  const open = openSlots(shownDay, now);
  const actionLabel = !isAuthenticated ? "SIGN IN TO BOOK" : busy ? "BOOKING…" : "BOOK TEST DRIVE";
  const canBook = chosenSlot !== null && startsAfter(chosenSlot, now) && !busy;

  return (
    <div className="test-drive-view test-drive-schedule">
      <div className="test-drive-context-row">
        <button
          type="button"
          className="test-drive-key test-drive-back"
          aria-label="Back to the Tessirod choice"
          onClick={() => {
            soundService.playClick();
            onBack();
          }}
        >
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <p className="test-drive-context">
          <TestDriveUnit name={robot.name} id={robot.id} />
        </p>
        <div className="test-drive-week">
          <button
            type="button"
            className="test-drive-key"
            aria-label="Previous week"
            disabled={weekOffset === 0}
            onClick={() => changeWeek(-1)}
          >
            <ChevronLeft size={16} aria-hidden="true" />
          </button>
          <span className="test-drive-week-label">{weekLabel(first)}</span>
          <button
            type="button"
            className="test-drive-key"
            aria-label="Next week"
            disabled={weekOffset === lastWeekOffset}
            onClick={() => changeWeek(1)}
          >
            <ChevronRight size={16} aria-hidden="true" />
          </button>
        </div>
      </div>

      <div className="test-drive-days">
        {Array.from({ length: weekDays }, (_, index) => {
          const selected = status === "ready" && index === current?.dayIndex;
          return (
            <button
              key={index}
              type="button"
              className={selected ? "test-drive-day is-selected" : "test-drive-day"}
              aria-pressed={selected}
              disabled={status !== "ready"}
              onClick={() => chooseDay(index)}
            >
              <span className="test-drive-day-name">{dayKeyName(first, index, weekOffset)}</span>
              <span className="test-drive-day-date">
                {dateText(first + index * dayMs, "tormvale")}
              </span>
              <span className="test-drive-day-count">
                {status === "ready" ? dayCountText(days[index], now) : "—"}
              </span>
            </button>
          );
        })}
      </div>

      <div className="test-drive-slot-head">
        <span className="test-drive-slot-length">
          {slotLengthText(status === "ready" ? days : [])}
        </span>
        <ScheduleClockSwitch value={clock} onChange={onClockChange} />
      </div>

      <div className="test-drive-slots">
        {status === "loading" && <p className="test-drive-slot-note">LOADING SCHEDULE…</p>}
        {status === "error" && (
          <div className="test-drive-slot-note">
            <p>SCHEDULE UNAVAILABLE</p>
            <button
              type="button"
              className="test-drive-retry"
              onClick={() => setReloads((count) => count + 1)}
            >
              RETRY
            </button>
          </div>
        )}
        {status === "ready" && open.length === 0 && (
          <p className="test-drive-slot-note">NO SLOTS LEFT THIS DAY</p>
        )}
        {status === "ready" && open.length > 0 && (
          <div className="test-drive-slot-grid">
            {open.map((slot) => (
              <SlotKey
                key={slot.id}
                slot={slot}
                clock={clock}
                selected={chosenSlot?.id === slot.id}
                disabled={busy}
                onChoose={chooseSlot}
              />
            ))}
          </div>
        )}
      </div>

      <TestDriveFoot
        label={chosenSlot !== null ? "SELECTED SLOT" : "NO SLOT SELECTED"}
        value={chosenSlot !== null ? slotLabel(chosenSlot, clock) : "CHOOSE A TIME ABOVE"}
        clock={chosenSlot !== null ? clockCaption(clock, chosenSlot.start) : undefined}
        error={bookingNow.status === "failed" ? bookingNow.error : undefined}
        action={actionLabel}
        actionDisabled={isAuthenticated && !canBook}
        onAction={book}
      />
    </div>
  );
}

interface SlotKeyProps {
  slot: ScheduleSlot;
  clock: ScheduleClock;
  selected: boolean;
  /** Set while a booking runs. */
  disabled: boolean;
  onChoose: (slot: ScheduleSlot) => void;
}

/** One open slot: its start time and whether it is free, chosen or taken (and by whom). */
function SlotKey({ slot, clock, selected, disabled, onChoose }: SlotKeyProps) {
  const time = timeText(slot.start, clock);
  if (!slot.available) {
    const renter = slot.renterName?.trim() ?? "";
    return (
      <button
        type="button"
        className="test-drive-slot is-booked"
        disabled
        aria-label={renter !== "" ? `${time}, booked by ${renter}` : `${time}, booked`}
        title={renter !== "" ? renter : undefined}
      >
        <span className="test-drive-slot-time">{time}</span>
        <span className="test-drive-slot-state">{renter !== "" ? renter : "BOOKED"}</span>
      </button>
    );
  }
  return (
    <button
      type="button"
      className={selected ? "test-drive-slot is-selected" : "test-drive-slot"}
      aria-pressed={selected}
      disabled={disabled}
      onClick={() => onChoose(slot)}
    >
      <span className="test-drive-slot-time">{time}</span>
      <span className="test-drive-slot-state">{selected ? "SELECTED" : "OPEN"}</span>
    </button>
  );
}
