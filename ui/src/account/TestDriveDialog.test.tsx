import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { storeImage } from "../../test/accountCore";
import { observeAudio } from "../../test/audio";
import { stubDesk, wireSlot } from "../../test/testDriveDesk";
import type { TestDriveBooking } from "../foundation/records";
import { parseIsoInstant } from "../foundation/isoTime";
import { serverClock } from "../foundation/serverClock";
import { soundService } from "../foundation/sound";
import { publishBooking, setBookingOwner } from "./bookingStore";
import { rememberScheduleClock } from "./scheduleClockChoice";
import { TestDriveDialog, type TestDriveDialogProps } from "./TestDriveDialog";

const token = "token-of-the-operator";
const at = (text: string) => parseIsoInstant(text) as number;
const tuesday = at("2031-12-09T10:10:00+07:00");
const slots = [wireSlot("2031-12-09", "10:30", "11:00")];
const booking: TestDriveBooking = {
  leaseId: "lease-7",
  slotId: "2031-12-09-1030",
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
  now = tuesday;
  vi.spyOn(serverClock, "now").mockImplementation(() => now);
  setBookingOwner(token);
  rememberScheduleClock("tormvale");
});

afterEach(() => {
  vi.unstubAllGlobals();
  setBookingOwner(null);
  rememberScheduleClock("tormvale");
});

function renderDialog(props: Partial<TestDriveDialogProps> = {}, photo?: (id: string) => unknown) {
  const requests = stubDesk({ slots, photo });
  const handlers = {
    onAuthenticationToggle: vi.fn(),
    onEnterControl: vi.fn(),
    onClose: vi.fn(),
  };
  const view = render(
    <TestDriveDialog authToken={token} isAuthenticated={true} {...handlers} {...props} />,
  );
  return { requests, view, ...handlers };
}

const dialog = () => screen.getByRole("dialog");
const title = () => dialog().querySelector("h2")?.textContent;
const robotCard = (name: string) =>
  screen.getByRole<HTMLButtonElement>("button", { name: new RegExp(`^${name} TSD-`) });
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const footText = () => [
  document.querySelector(".test-drive-summary-label")?.textContent,
  document.querySelector(".test-drive-summary-value")?.textContent,
];

describe("TestDriveDialog choosing a robot", () => {
  it("opens as a modal dialog on the robot choice, with the focus on its panel", () => {
    renderDialog();
    expect(dialog().getAttribute("aria-modal")).toBe("true");
    expect(dialog().getAttribute("aria-labelledby")).toBe(dialog().querySelector("h2")?.id);
    expect(title()).toBe("FREE TEST DRIVE");
    expect(document.activeElement).toBe(dialog());
    expect(screen.getByText("DEMO STAGE")).toBeTruthy();
    expect(screen.getByText("CHOOSE A TESSIROD")).toBeTruthy();
    expect(robotCard("GRESHAWK").getAttribute("aria-label")).toBe("GRESHAWK TSD-1851, unavailable");
    expect(robotCard("GRESHAWK").disabled).toBe(true);
    expect(robotCard("GRESHAWK").hasAttribute("aria-pressed")).toBe(false);
    expect(robotCard("PELKOR").getAttribute("aria-label")).toBe("PELKOR TSD-9651");
    expect(robotCard("PELKOR").getAttribute("aria-pressed")).toBe("false");
    // Two robots fill two of the four bays; the other two hold their places.
    expect(document.querySelectorAll(".test-drive-bay[aria-hidden='true']")).toHaveLength(2);
    expect(footText()).toEqual(["NO TESSIROD SELECTED", "CHOOSE ONE ABOVE"]);
    expect(button("CHOOSE A TIME").disabled).toBe(true);
  });

  it("chooses a robot and continues to its schedule with click sounds", async () => {
    renderDialog();
    fireEvent.click(robotCard("PELKOR"));
    expect(robotCard("PELKOR").getAttribute("aria-pressed")).toBe("true");
    expect(robotCard("PELKOR").classList.contains("is-selected")).toBe(true);
    expect(footText()).toEqual(["SELECTED TESSIROD", "PELKOR TSD-9651"]);
    fireEvent.click(button("CHOOSE A TIME"));
    expect(sounds).toEqual(["playClick", "playClick"]);
    await screen.findByText("1 OPEN");
    expect(screen.getByText("PELKOR")).toBeTruthy();

    fireEvent.click(button("Back to the Tessirod choice"));
    expect(screen.getByText("CHOOSE A TESSIROD")).toBeTruthy();
    expect(robotCard("PELKOR").getAttribute("aria-pressed")).toBe("true");
  });

  it("plays hover sounds only over a robot that can be chosen", () => {
    renderDialog();
    for (const name of ["GRESHAWK", "PELKOR"]) {
      fireEvent.mouseEnter(robotCard(name));
      fireEvent.mouseLeave(robotCard(name));
    }
    expect(sounds).toEqual(["playHover", "playUnhover"]);
  });

  it("shows a robot's photo, and the drawn robot instead once the photo fails to load", async () => {
    const photo = storeImage("pelkor");
    renderDialog({}, (id) => (id === "TSD-9651" ? photo : null));
    const image = await waitFor(() => {
      const found = robotCard("PELKOR").querySelector("img");
      if (found === null) throw new Error("no photo yet");
      return found;
    });
    expect(image.getAttribute("src")).toBe(photo.url);
    expect(robotCard("GRESHAWK").querySelector(".test-drive-glyph")).not.toBeNull();
    fireEvent.error(image);
    expect(robotCard("PELKOR").querySelector("img")).toBeNull();
    expect(robotCard("PELKOR").querySelector(".test-drive-glyph")).not.toBeNull();
  });
});

describe("TestDriveDialog closing", () => {
  it("consumes Escape, so the key never reaches the menu behind it", () => {
    const heardBehind = vi.fn();
    window.addEventListener("keydown", heardBehind);
    try {
      const { onClose } = renderDialog();
      const escape = new KeyboardEvent("keydown", {
        key: "Escape",
        bubbles: true,
        cancelable: true,
      });
      act(() => {
        dialog().dispatchEvent(escape);
      });
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(escape.defaultPrevented).toBe(true);
      expect(heardBehind).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener("keydown", heardBehind);
    }
  });

  it("closes on a press on the dimmed backdrop itself, not on the panel", () => {
    const { onClose } = renderDialog();
    fireEvent.mouseDown(dialog());
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector(".test-drive-backdrop")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes from its close key", () => {
    const { onClose } = renderDialog();
    fireEvent.click(button("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("stops listening for Escape once it is gone", () => {
    const { onClose, view } = renderDialog();
    view.unmount();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("TestDriveDialog with a booking", () => {
  it("switches to the booked view when a booking is published while it is open", async () => {
    renderDialog();
    fireEvent.click(robotCard("PELKOR"));
    fireEvent.click(button("CHOOSE A TIME"));
    await screen.findByText("1 OPEN");
    act(() => publishBooking(booking, token));
    expect(title()).toBe("TEST DRIVE BOOKED");
    expect(screen.getByText("ACCESS IN")).toBeTruthy();
  });

  it("counts down to the slot and closes from DONE", () => {
    publishBooking(booking, token);
    const { onClose, onEnterControl } = renderDialog();
    expect(title()).toBe("TEST DRIVE BOOKED");
    const centre = document.querySelector(".test-drive-booked-centre")!;
    expect(Array.from(centre.children, (part) => part.textContent)).toEqual([
      "TUE 09 DEC · 10:30–11:00TORMVALE TIME",
      "ACCESS IN",
      "00:20:00",
      "TESSIROD CONTROL OPENS WHEN YOUR SLOT STARTS",
    ]);
    expect(document.querySelector(".test-drive-action .glass-button-chevron")).toBeNull();
    fireEvent.click(button("DONE"));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onEnterControl).not.toHaveBeenCalled();
  });

  it("is live between the start and the end, and enters control with the click sound", () => {
    now = at("2031-12-09T10:45:00+07:00");
    publishBooking(booking, token);
    const { onEnterControl, onClose } = renderDialog();
    expect(document.querySelector(".test-drive-booked-count")?.textContent).toBe("OPEN");
    expect(screen.getByText("YOUR SLOT IS LIVE")).toBeTruthy();
    expect(screen.getByText("ACCESS")).toBeTruthy();
    fireEvent.click(button("TESSIROD CONTROL"));
    expect(sounds).toEqual(["playClick"]);
    expect(onEnterControl).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("TestDriveDialog clock choice", () => {
  it("remembers the clock for the next dialog of the page's life", async () => {
    const first = renderDialog();
    fireEvent.click(robotCard("PELKOR"));
    fireEvent.click(button("CHOOSE A TIME"));
    await screen.findByText("1 OPEN");
    fireEvent.click(screen.getByRole("radio", { name: "YOUR TIME" }));
    first.view.unmount();

    renderDialog();
    fireEvent.click(robotCard("PELKOR"));
    fireEvent.click(button("CHOOSE A TIME"));
    await screen.findByText("1 OPEN");
    expect(screen.getByRole("radio", { name: "YOUR TIME" }).getAttribute("aria-checked")).toBe(
      "true",
    );
  });
});
