import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import type { TestDriveBooking } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import { serverClock } from "../foundation/serverClock";
import { soundService } from "../foundation/sound";
import { bookingFor, publishBooking, setBookingOwner } from "./bookingStore";
import { TestDriveDock } from "./TestDriveDock";

const token = "token-of-the-operator";
const at = (text: string) => parseIsoInstant(text) as number;
const booking: TestDriveBooking = {
  leaseId: "lease-1",
  slotId: "slot-1",
  start: "2031-12-09T10:30:00+07:00",
  end: "2031-12-09T11:00:00+07:00",
  tessirodId: "TSD-9651",
  tessirodName: "PELKOR",
  image: null,
};

let now: number;
let sounds: string[];

beforeEach(() => {
  observeAudio();
  sounds = [];
  for (const cue of ["playClick", "playHover", "playUnhover"] as const) {
    vi.spyOn(soundService, cue).mockImplementation(() => sounds.push(cue));
  }
  // Server time is whatever the test says; the dock's seconds tick on faked timers.
  now = at("2031-12-09T10:29:58+07:00");
  vi.spyOn(serverClock, "now").mockImplementation(() => now);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  setBookingOwner(token);
});

afterEach(() => {
  vi.useRealTimers();
  setBookingOwner(null);
});

function renderDock() {
  const handlers = { onOpen: vi.fn(), onEnterControl: vi.fn() };
  render(<TestDriveDock authToken={token} {...handlers} />);
  return handlers;
}

/** Moves server time on and lets the dock's next ticks happen. */
function tick(ms: number) {
  act(() => {
    now += ms;
    vi.advanceTimersByTime(ms);
  });
}

const strip = () => document.querySelector<HTMLButtonElement>("button.test-drive-strip")!;
const texts = () => [
  strip().querySelector(".test-drive-kicker")?.textContent,
  strip().querySelector(".test-drive-strip-title")?.textContent,
];

describe("TestDriveDock", () => {
  it("offers the free test drive without a booking, and opens the dialog", () => {
    const { onOpen, onEnterControl } = renderDock();
    expect(texts()).toEqual(["DEMO STAGE", "FREE TEST DRIVE"]);
    expect(strip().className).toBe("glass-button test-drive-strip");
    expect(strip().getAttribute("aria-haspopup")).toBe("dialog");
    expect(strip().querySelector(".lucide-gamepad-2")).not.toBeNull();
    fireEvent.click(strip());
    expect(sounds).toEqual(["playClick"]);
    expect(onOpen).toHaveBeenCalledTimes(1);
    expect(onEnterControl).not.toHaveBeenCalled();
  });

  it("counts down to a booked slot, turns live at its start and enters control directly", () => {
    publishBooking(booking, token);
    const { onOpen, onEnterControl } = renderDock();
    expect(texts()).toEqual(["TEST DRIVE · ACCESS IN", "00:00:02"]);
    expect(strip().classList.contains("is-counting")).toBe(true);
    expect(strip().querySelector(".lucide-calendar-clock")).not.toBeNull();
    fireEvent.click(strip());
    expect(onOpen).toHaveBeenCalledTimes(1);

    tick(1_000);
    expect(texts()).toEqual(["TEST DRIVE · ACCESS IN", "00:00:01"]);
    tick(1_000);
    expect(texts()).toEqual(["TEST DRIVE", "ACCESS OPEN"]);
    expect(strip().classList.contains("is-live")).toBe(true);
    expect(strip().hasAttribute("aria-haspopup")).toBe(false);

    fireEvent.click(strip());
    expect(onEnterControl).toHaveBeenCalledTimes(1);
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it("clears the booking for the whole page once its slot has ended", () => {
    now = at("2031-12-09T10:59:59+07:00");
    publishBooking(booking, token);
    renderDock();
    expect(texts()).toEqual(["TEST DRIVE", "ACCESS OPEN"]);
    tick(1_000);
    expect(bookingFor(token)).toBeNull();
    expect(texts()).toEqual(["DEMO STAGE", "FREE TEST DRIVE"]);
    expect(strip().className).toBe("glass-button test-drive-strip");
  });

  it("shows a booking published while it is shown, such as one the leases poll found", () => {
    renderDock();
    act(() => publishBooking({ ...booking, start: "2031-12-10T12:00:00+07:00" }, token));
    expect(texts()).toEqual(["TEST DRIVE · ACCESS IN", "01D 01:30:02"]);
  });

  it("plays the hover and unhover sounds", () => {
    renderDock();
    fireEvent.mouseEnter(strip());
    fireEvent.mouseLeave(strip());
    expect(sounds).toEqual(["playHover", "playUnhover"]);
  });
});
