import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer } from "../../test/accountCore";
import { observeAudio } from "../../test/audio";
import { deferred } from "../../test/deferred";
import {
  intentFor,
  stubDesk,
  weeksAsked,
  wireSlot,
  type DeskOptions,
} from "../../test/testDriveDesk";
import type { TestDriveBooking } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import { serverClock } from "../foundation/serverClock";
import { soundService } from "../foundation/sound";
import { bookingFor, onLeaseReload, setBookingOwner } from "./bookingStore";
import type { ScheduleClock } from "./testDriveText";
import { TestDriveScheduleView, type TestDriveScheduleViewProps } from "./TestDriveScheduleView";

const token = "token-of-the-operator";
const at = (text: string) => parseIsoInstant(text) as number;
const pelkor = { id: "TSD-9651", name: "PELKOR", available: true, image: null };

// Tuesday 9 December, 10:10 maker time: the week runs from Tuesday 9 to
// Monday 15 December, across two of the desk's weeks.
const tuesday = at("2031-12-09T10:10:00+07:00");

const slots = [
  wireSlot("2031-12-09", "09:00", "09:30"),
  wireSlot("2031-12-09", "10:30", "11:00"),
  wireSlot("2031-12-09", "11:00", "11:30", { isAvailable: false, renterName: "  Ilsa Varro  " }),
  wireSlot("2031-12-09", "11:30", "12:00", { isAvailable: false }),
  wireSlot("2031-12-11", "09:00", "09:30", { isAvailable: false }),
  wireSlot("2031-12-16", "09:00", "09:30"),
];

let sounds: string[];
const originalZone = process.env.TZ;

beforeEach(() => {
  observeAudio();
  sounds = [];
  for (const cue of ["playClick", "playHover", "playUnhover"] as const) {
    vi.spyOn(soundService, cue).mockImplementation(() => sounds.push(cue));
  }
  vi.spyOn(serverClock, "now").mockImplementation(() => tuesday);
  setBookingOwner(token);
});

afterEach(() => {
  vi.unstubAllGlobals();
  setBookingOwner(null);
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

function renderView(
  props: Partial<TestDriveScheduleViewProps> = {},
  desk: Partial<DeskOptions> = {},
) {
  const requests = stubDesk({ slots, ...desk });
  const handlers = {
    onAuthenticationToggle: vi.fn(),
    onClockChange: vi.fn(),
    onBack: vi.fn(),
  };
  const base: TestDriveScheduleViewProps = {
    robot: pelkor,
    clock: "tormvale",
    now: tuesday,
    authToken: token,
    isAuthenticated: true,
    ...handlers,
    ...props,
  };
  const view = render(<TestDriveScheduleView {...base} />);
  const rerender = (next: Partial<TestDriveScheduleViewProps>) =>
    view.rerender(<TestDriveScheduleView {...base} {...next} />);
  return { requests, rerender, ...handlers };
}

const dayKeys = () =>
  Array.from(document.querySelectorAll<HTMLButtonElement>(".test-drive-day"), (key) =>
    Array.from(key.children, (part) => part.textContent).join(" "),
  );
const slotKeys = () =>
  Array.from(document.querySelectorAll<HTMLButtonElement>(".test-drive-slot"), (key) => ({
    text: Array.from(key.children, (part) => part.textContent).join(" "),
    label: key.getAttribute("aria-label"),
    title: key.getAttribute("title"),
    disabled: key.disabled,
  }));
const foot = () => ({
  label: document.querySelector(".test-drive-summary-label")?.textContent,
  value: document.querySelector(".test-drive-summary-value")?.textContent,
  error: document.querySelector(".test-drive-error")?.textContent ?? null,
  action: document.querySelector(".test-drive-action .glass-button-title")?.textContent,
  disabled: document.querySelector<HTMLButtonElement>("button.test-drive-action")?.disabled,
});
const dayKey = (name: string) =>
  Array.from(document.querySelectorAll<HTMLButtonElement>(".test-drive-day")).find(
    (key) => key.firstElementChild?.textContent === name,
  )!;
const ready = () => screen.findByText("1 OPEN");
const button = (name: string) => screen.getByRole("button", { name });

describe("TestDriveScheduleView loading the week", () => {
  it("asks for both of the desk's weeks and shows the days with their counts", async () => {
    const { requests } = renderView();
    expect(screen.getByText("LOADING SCHEDULE…")).toBeTruthy();
    expect(dayKeys()).toEqual([
      "TODAY 09 DEC —",
      "WED 10 DEC —",
      "THU 11 DEC —",
      "FRI 12 DEC —",
      "SAT 13 DEC —",
      "SUN 14 DEC —",
      "MON 15 DEC —",
    ]);
    expect(document.querySelectorAll(".test-drive-day:disabled")).toHaveLength(7);
    await ready();
    expect(weeksAsked(requests)).toEqual(["2031-12-08", "2031-12-15"]);
    expect(
      requests.every((r) => new Headers(r.init.headers).get("Authorization") === `Bearer ${token}`),
    ).toBe(true);
    expect(dayKeys()).toEqual([
      "TODAY 09 DEC 1 OPEN",
      "WED 10 DEC —",
      "THU 11 DEC FULL",
      "FRI 12 DEC —",
      "SAT 13 DEC —",
      "SUN 14 DEC —",
      "MON 15 DEC —",
    ]);
    expect(screen.getByText("09 DEC — 15 DEC")).toBeTruthy();
    expect(screen.getByText("30-MIN SLOTS")).toBeTruthy();
  });

  it("lists the open slots of the day, with who holds the taken ones", async () => {
    renderView();
    await ready();
    expect(slotKeys()).toEqual([
      { text: "10:30 OPEN", label: null, title: null, disabled: false },
      {
        text: "11:00 Ilsa Varro",
        label: "11:00, booked by Ilsa Varro",
        title: "Ilsa Varro",
        disabled: true,
      },
      { text: "11:30 BOOKED", label: "11:30, booked", title: null, disabled: true },
    ]);
  });

  it.each([
    ["THU", "a day whose every open slot is taken", ["09:00 BOOKED"]],
    ["WED", "a day without slots", []],
  ])("shows the slots of %s, %s", async (name, _, shown) => {
    renderView();
    await ready();
    fireEvent.click(dayKey(name));
    expect(slotKeys().map((slot) => slot.text)).toEqual(shown);
    expect(screen.queryByText("NO SLOTS LEFT THIS DAY") !== null).toBe(shown.length === 0);
    expect(sounds).toEqual(["playClick"]);
  });

  it("starts on the first day with an available slot", async () => {
    vi.mocked(serverClock.now).mockImplementation(() => at("2031-12-09T16:00:00+07:00"));
    renderView(
      { now: at("2031-12-09T16:00:00+07:00") },
      { slots: [...slots, wireSlot("2031-12-12", "09:00", "09:30")] },
    );
    await screen.findByText("FRI");
    await waitFor(() =>
      expect(document.querySelector(".test-drive-day.is-selected")?.textContent).toBe(
        "FRI12 DEC1 OPEN",
      ),
    );
    expect(dayKeys()[0]).toBe("TODAY 09 DEC —");
  });

  it("shows SCHEDULE UNAVAILABLE when the load fails, and loads again on RETRY", async () => {
    let fail = true;
    const { requests } = renderView(
      {},
      { week: () => (fail ? answer(503, { success: false }) : undefined) },
    );
    await screen.findByText("SCHEDULE UNAVAILABLE");
    expect(screen.getByText("SLOTS")).toBeTruthy();
    fail = false;
    fireEvent.click(button("RETRY"));
    expect(screen.getByText("LOADING SCHEDULE…")).toBeTruthy();
    await ready();
    expect(weeksAsked(requests)).toHaveLength(4);
  });

  it("drops the answer of a superseded load and shows only the new week", async () => {
    const first = deferred<Response>();
    const { requests } = renderView(
      {},
      {
        week: (key) => (key === "2031-12-08" ? first.promise : undefined),
      },
    );
    fireEvent.click(button("Next week"));
    await screen.findByText("1 OPEN");
    expect(screen.getByText("16 DEC — 22 DEC")).toBeTruthy();
    expect(requests.filter((r) => r.init.signal?.aborted).length).toBeGreaterThan(0);
    first.resolve(answer(503, { success: false }));
    await act(async () => {
      await Promise.resolve();
    });
    expect(screen.queryByText("SCHEDULE UNAVAILABLE")).toBeNull();
  });

  it("loads the next seven days when maker midnight passes, and the first key reads TODAY again", async () => {
    const lastSecond = at("2031-12-09T23:59:59+07:00");
    vi.mocked(serverClock.now).mockImplementation(() => lastSecond);
    const { requests, rerender } = renderView({ now: lastSecond });
    await screen.findByText("THU");
    expect(dayKeys()[0]).toMatch(/^TODAY 09 DEC/);
    rerender({ now: lastSecond + 1_000 });
    await waitFor(() => expect(dayKeys()[0]).toBe("TODAY 10 DEC —"));
    expect(dayKeys()[6]).toMatch(/^TUE 16 DEC/);
    expect(screen.getByText("10 DEC — 16 DEC")).toBeTruthy();
    expect(weeksAsked(requests)).toEqual(["2031-12-08", "2031-12-15", "2031-12-08", "2031-12-15"]);
  });
});

describe("TestDriveScheduleView weeks and clocks", () => {
  it("steps through the current week and the three after it", async () => {
    const { requests } = renderView();
    await ready();
    const previous = button("Previous week") as HTMLButtonElement;
    const next = button("Next week") as HTMLButtonElement;
    expect(previous.disabled).toBe(true);
    for (const label of ["16 DEC — 22 DEC", "23 DEC — 29 DEC", "30 DEC — 05 IAN"]) {
      fireEvent.click(next);
      expect(screen.getByText(label)).toBeTruthy();
    }
    expect(next.disabled).toBe(true);
    expect(previous.disabled).toBe(false);
    await waitFor(() => expect(screen.queryByText("LOADING SCHEDULE…")).toBeNull());
    expect(dayKeys()[0]).toMatch(/^TUE 30 DEC/);
    expect(weeksAsked(requests).slice(-2)).toEqual(["2031-12-29", "2032-01-05"]);
    expect(sounds).toEqual(["playClick", "playClick", "playClick"]);
  });

  it("shows slot keys and the foot in local time while the week, day names and dates stay in maker time", async () => {
    process.env.TZ = "America/New_York";
    renderView({ clock: "local" });
    await ready();
    expect(dayKeys()[0]).toBe("TODAY 09 DEC 1 OPEN");
    expect(screen.getByText("09 DEC — 15 DEC")).toBeTruthy();
    expect(slotKeys()[0]?.text).toBe("22:30 OPEN");
    fireEvent.click(screen.getByText("22:30").closest("button")!);
    expect(foot()).toMatchObject({
      label: "SELECTED SLOT",
      value: "MON 08 DEC · 22:30–23:00YOUR TIME · UTC\u22125",
    });
  });

  it("hands a clock change to its owner", async () => {
    const { onClockChange } = renderView();
    await ready();
    fireEvent.click(screen.getByRole("radio", { name: "YOUR TIME" }));
    expect(onClockChange).toHaveBeenCalledWith("local" satisfies ScheduleClock);
  });

  it("goes back to the robot choice with the click sound", () => {
    const { onBack } = renderView();
    fireEvent.click(button("Back to the Tessirod choice"));
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(sounds).toEqual(["playClick"]);
  });
});

describe("TestDriveScheduleView booking", () => {
  it("signed out offers SIGN IN TO BOOK at once, and pressing it starts a sign-in and books nothing", async () => {
    const { onAuthenticationToggle, requests } = renderView({
      authToken: null,
      isAuthenticated: false,
    });
    expect(foot()).toMatchObject({ action: "SIGN IN TO BOOK", disabled: false });
    fireEvent.click(button("SIGN IN TO BOOK"));
    expect(onAuthenticationToggle).toHaveBeenCalledTimes(1);
    expect(sounds).toEqual(["playClick"]);
    await screen.findByText("1 OPEN");
    expect(requests.some((r) => r.path.endsWith("/book"))).toBe(false);
  });

  it("chooses a slot, and unchooses it when chosen again", async () => {
    renderView();
    await ready();
    expect(foot()).toEqual({
      label: "NO SLOT SELECTED",
      value: "CHOOSE A TIME ABOVE",
      error: null,
      action: "BOOK TEST DRIVE",
      disabled: true,
    });
    fireEvent.click(screen.getByText("10:30").closest("button")!);
    expect(slotKeys()[0]?.text).toBe("10:30 SELECTED");
    expect(foot()).toMatchObject({
      label: "SELECTED SLOT",
      value: "TUE 09 DEC · 10:30–11:00TORMVALE TIME",
      disabled: false,
    });
    fireEvent.click(screen.getByText("10:30").closest("button")!);
    expect(foot()).toMatchObject({ label: "NO SLOT SELECTED", disabled: true });
  });

  it("books the chosen slot: BOOKING… while it runs, then publishes the booking and asks the leases to reload", async () => {
    const reply = deferred<Response>();
    const reloads = vi.fn();
    const stop = onLeaseReload(reloads);
    const { requests } = renderView({}, { book: () => reply.promise });
    await ready();
    fireEvent.click(screen.getByText("10:30").closest("button")!);
    fireEvent.click(button("BOOK TEST DRIVE"));
    expect(foot()).toMatchObject({ action: "BOOKING…", disabled: true });
    expect(slotKeys()[0]?.disabled).toBe(true);
    fireEvent.click(button("Next week"));
    expect(screen.getByText("09 DEC — 15 DEC")).toBeTruthy();

    const post = requests.find((r) => r.path.endsWith("/book"));
    expect(post?.path).toBe("/v1/device/TSD-9651/schedule/book");
    expect(JSON.parse(post?.init.body as string)).toEqual({
      slotId: "2031-12-09-1030",
      slotDate: "2031-12-09",
      startTime: "10:30",
      endTime: "11:00",
      priceEur: "0",
    });
    await act(async () => {
      reply.resolve(intentFor(slots[1]!));
      await vi.waitFor(() => expect(bookingFor(token)).not.toBeNull());
    });
    expect(bookingFor(token)).toEqual<TestDriveBooking>({
      leaseId: "lease-7",
      slotId: "2031-12-09-1030",
      start: "2031-12-09T10:30:00+07:00",
      end: "2031-12-09T11:00:00+07:00",
      tessirodId: "TSD-9651",
      tessirodName: "PELKOR",
      image: null,
    });
    expect(reloads).toHaveBeenCalledTimes(1);
    stop();
  });

  it.each([
    [409, "The slot is unavailable or you already have a reservation.", 4],
    [401, "Sign in again to book a test drive.", 2],
    [500, "Rental service unavailable. Try again.", 2],
  ])(
    "shows the desk's message after a %d and reloads the week only after a conflict",
    async (status, message, weekRequests) => {
      const reloads = vi.fn();
      const stop = onLeaseReload(reloads);
      const { requests } = renderView({}, { book: () => answer(status, { success: false }) });
      await ready();
      fireEvent.click(screen.getByText("10:30").closest("button")!);
      fireEvent.click(button("BOOK TEST DRIVE"));
      await screen.findByText(message);
      expect(foot()).toMatchObject({ error: message, action: "BOOK TEST DRIVE" });
      await waitFor(() => expect(weeksAsked(requests)).toHaveLength(weekRequests));
      expect(reloads).toHaveBeenCalledTimes(1);
      expect(bookingFor(token)).toBeNull();
      stop();
    },
  );

  it("clears the failure once another slot is chosen", async () => {
    renderView({}, { book: () => answer(500, { success: false }) });
    await ready();
    fireEvent.click(screen.getByText("10:30").closest("button")!);
    fireEvent.click(button("BOOK TEST DRIVE"));
    await screen.findByText("Rental service unavailable. Try again.");
    fireEvent.click(screen.getByText("10:30").closest("button")!);
    expect(foot().error).toBeNull();
  });

  it("books nothing for a chosen slot whose start has passed meanwhile", async () => {
    const { requests, rerender } = renderView();
    await ready();
    fireEvent.click(screen.getByText("10:30").closest("button")!);
    const late = at("2031-12-09T10:30:00+07:00");
    vi.mocked(serverClock.now).mockImplementation(() => late);
    rerender({ now: late });
    expect(foot().disabled).toBe(true);
    fireEvent.click(button("BOOK TEST DRIVE"));
    expect(requests.some((r) => r.path.endsWith("/book"))).toBe(false);
  });

  it("abandons a running booking when the token changes", async () => {
    const { requests, rerender } = renderView({}, { book: () => "hang" });
    await ready();
    fireEvent.click(screen.getByText("10:30").closest("button")!);
    fireEvent.click(button("BOOK TEST DRIVE"));
    rerender({ authToken: "another-token" });
    const post = requests.find((r) => r.path.endsWith("/book"));
    expect(post?.init.signal?.aborted).toBe(true);
    expect(foot().action).toBe("BOOK TEST DRIVE");
  });
});
