import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../../test/audio";
import { installFakeShell, type FakeShell } from "../../../test/fakeShell";
import { soundService } from "../../foundation/sound";
import { bookingFor, publishBooking, setBookingOwner } from "../../account";
import type { TestDriveBooking } from "../../foundation/records";
import { expectConsole } from "../../../test/console";
import { stubDesk } from "../../../test/testDriveDesk";
import { serverClock } from "../../foundation/serverClock";
import { parseIsoInstant } from "../../foundation/isoTime";
import { MainMenu } from "./MainMenu";
import type { MainMenuProps } from "./types";

const click = "/assets/sound/click.wav";
const hover = "/assets/sound/hover.wav";
const unhover = "/assets/sound/unhover.wav";

function renderMenu(
  onNavigate: MainMenuProps["onNavigate"] = () => {},
  props: Partial<MainMenuProps> = {},
) {
  return render(
    <MainMenu
      onNavigate={onNavigate}
      authToken={null}
      onEnterTestDrive={() => {}}
      onSelectTestDrive={() => {}}
      isAuthenticated={false}
      operatorName={null}
      marquelle={null}
      halvaneId={null}
      onAuthenticationToggle={() => {}}
      {...props}
    />,
  );
}

const items = () =>
  within(screen.getByRole("navigation", { name: "Quorvane navigation" })).getAllByRole("button");

const item = (title: string) => screen.getByRole("button", { name: new RegExp(`^${title} `) });

let shell: FakeShell | null = null;
beforeEach(() => {
  soundService.sfxEnabled = true;
});
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe("MainMenu", () => {
  it("lists its five items in order under the wordmark, with the version below", () => {
    renderMenu();
    expect(
      items().map((button) => [
        button.querySelector(".menu-item-title")?.textContent,
        button.querySelector(".menu-item-description")?.textContent,
      ]),
    ).toEqual([
      ["TESSIROD CONTROL", "VIEW LIVE VIDEO STREAM AND REMOTE CONTROL YOUR ROBOTS"],
      ["UPGRADE WORKSHOP", "BROWSE AVAILABLE PARTS, PURCHASE, AND SCHEDULE INSTALLATION"],
      ["HALVANE MAP", "VIEW ALL STREETS, BUILDINGS, AND ADDRESSES WITHIN TORMVALE"],
      ["QUORVANE SETTINGS", "ADJUST LANGUAGE, AUDIO, INTERFACE, AND CONNECTION OPTIONS"],
      ["EXIT APP", "TERMINATE SESSION, KEEP TESSIROD ONLINE, DISABLE LIVE VIDEO"],
    ]);
    expect(items().map((b) => b.getAttribute("type"))).toEqual(Array(5).fill("button"));
    expect(screen.getByRole("img", { name: "TORMVALE" }).getAttribute("src")).toBe(
      "/assets/wordmark.svg",
    );
    expect(screen.getByRole("contentinfo").textContent).toBe("TORMVALE QUORVANE // v0.1.72");
  });

  it.each(["TESSIROD CONTROL", "UPGRADE WORKSHOP", "HALVANE MAP", "QUORVANE SETTINGS", "EXIT APP"])(
    "plays hover as the pointer enters %s and unhover as it leaves",
    (title) => {
      const audio = observeAudio();
      renderMenu();
      fireEvent.mouseEnter(item(title));
      expect(audio.played).toEqual([hover]);
      fireEvent.mouseLeave(item(title));
      expect(audio.played).toEqual([hover, unhover]);
    },
  );

  it.each([
    ["TESSIROD CONTROL", 1],
    ["UPGRADE WORKSHOP", 2],
    ["HALVANE MAP", 3],
    ["QUORVANE SETTINGS", 4],
  ])("pressing %s plays the click and then navigates to screen %d", (title, target) => {
    const audio = observeAudio();
    const events: string[] = audio.played;
    const onNavigate = vi.fn((n: number) => events.push(`navigate ${n}`));
    renderMenu(onNavigate);
    fireEvent.click(item(title));
    expect(events).toEqual([click, `navigate ${target}`]);
  });

  it("EXIT APP plays the warning and then asks the shell to exit", () => {
    const audio = observeAudio();
    shell = installFakeShell();
    const onNavigate = vi.fn();
    shell.answerWith((request) => {
      audio.played.push(`invoke ${request.cmd}`);
      return undefined;
    });
    renderMenu(onNavigate);
    fireEvent.click(item("EXIT APP"));
    expect(audio.played).toEqual([unhover, "invoke exit_app"]);
    expect(onNavigate).not.toHaveBeenCalled();
  });

  it("stays silent with the effects switched off but still navigates", () => {
    const audio = observeAudio();
    soundService.sfxEnabled = false;
    const onNavigate = vi.fn();
    renderMenu(onNavigate);
    fireEvent.mouseEnter(item("HALVANE MAP"));
    fireEvent.click(item("HALVANE MAP"));
    fireEvent.mouseLeave(item("HALVANE MAP"));
    expect(audio.played).toEqual([]);
    expect(onNavigate).toHaveBeenCalledWith(3);
  });
});

describe("MainMenu account control", () => {
  const token = "token-of-the-operator";
  const booking: TestDriveBooking = {
    leaseId: "lease-1",
    slotId: "slot-1",
    start: "2031-05-06T10:00:00+07:00",
    end: "2031-05-06T10:30:00+07:00",
    tessirodId: "TSD-9651",
    tessirodName: "PELKOR",
    image: null,
  };

  beforeEach(() => {
    observeAudio();
    setBookingOwner(token);
    publishBooking(booking, token);
  });
  afterEach(() => setBookingOwner(null));

  const accessButton = () => document.querySelector<HTMLButtonElement>("button.operator-access")!;

  it("clears the token's test-drive booking before it signs out", () => {
    const seen: (TestDriveBooking | null)[] = [];
    const onAuthenticationToggle = vi.fn(() => {
      seen.push(bookingFor(token));
    });
    renderMenu(() => {}, {
      authToken: token,
      isAuthenticated: true,
      operatorName: "Ilse Marrow",
      halvaneId: "subject-1",
      onAuthenticationToggle,
    });
    fireEvent.click(accessButton());
    fireEvent.click(screen.getByRole("button", { name: "SIGN OUT" }));
    expect(seen).toEqual([null]);
  });

  it("starts a sign-in from AUTHENTICATE without touching a booking", () => {
    const onAuthenticationToggle = vi.fn();
    renderMenu(() => {}, { authToken: token, onAuthenticationToggle });
    expect(accessButton().textContent).toBe("AUTHENTICATE");
    fireEvent.click(accessButton());
    expect(onAuthenticationToggle).toHaveBeenCalledTimes(1);
    expect(bookingFor(token)).toEqual(booking);
  });

  it("warns when the sign-in page cannot be opened at all, instead of failing unheard", async () => {
    expectConsole("warn", "Unable to open the Tormvale sign-in page.");
    renderMenu(() => {}, {
      onAuthenticationToggle: () => Promise.reject(new Error("no browsing context")),
    });
    fireEvent.click(accessButton());
    await Promise.resolve();
    await Promise.resolve();
  });
});

describe("MainMenu test drive", () => {
  const token = "token-of-the-operator";
  const booking: TestDriveBooking = {
    leaseId: "lease-1",
    slotId: "slot-1",
    start: "2031-05-06T10:00:00+07:00",
    end: "2031-05-06T10:30:00+07:00",
    tessirodId: "TSD-9651",
    tessirodName: "PELKOR",
    image: null,
  };
  let sounds: string[];

  beforeEach(() => {
    observeAudio();
    sounds = [];
    vi.spyOn(soundService, "playClick").mockImplementation(() => sounds.push("click"));
    stubDesk({ slots: [] });
    setBookingOwner(token);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    setBookingOwner(null);
  });

  const strip = () => document.querySelector<HTMLButtonElement>("button.test-drive-strip")!;
  const dialogShown = () => screen.queryByRole("dialog", { name: /TEST DRIVE/ }) !== null;

  /** Presses the dock; the dialog loads on its first use, which is waited for. */
  async function pressDock() {
    await act(async () => {
      fireEvent.click(strip());
      await import("../../account/TestDriveDialog");
    });
  }

  function renderWithBooking(now: string | null) {
    if (now !== null) {
      const at = parseIsoInstant(now) as number;
      vi.spyOn(serverClock, "now").mockImplementation(() => at);
      publishBooking(booking, token);
    }
    const handlers = { onEnterTestDrive: vi.fn(), onSelectTestDrive: vi.fn() };
    renderMenu(() => {}, { authToken: token, isAuthenticated: true, ...handlers });
    return handlers;
  }

  it("always shows the dock, which opens the dialog", async () => {
    renderWithBooking(null);
    expect(dialogShown()).toBe(false);
    await pressDock();
    expect(dialogShown()).toBe(true);
  });

  it("closing the dialog plays the click and hands the held booking on for TESSIROD CONTROL", async () => {
    const { onSelectTestDrive } = renderWithBooking("2031-05-06T09:00:00+07:00");
    await pressDock();
    sounds.length = 0;
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(sounds).toEqual(["click"]);
    expect(onSelectTestDrive).toHaveBeenCalledWith(booking);
    expect(dialogShown()).toBe(false);
  });

  it("closing the dialog without a booking hands nothing on", async () => {
    const { onSelectTestDrive } = renderWithBooking(null);
    await pressDock();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onSelectTestDrive).not.toHaveBeenCalled();
    expect(dialogShown()).toBe(false);
  });

  it("enters control of the booked robot from the live dock", () => {
    const { onEnterTestDrive } = renderWithBooking("2031-05-06T10:05:00+07:00");
    fireEvent.click(strip());
    expect(onEnterTestDrive).toHaveBeenCalledWith(booking);
    expect(dialogShown()).toBe(false);
  });

  it("enters control from the dialog once the slot goes live, and closes it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
    try {
      let now = parseIsoInstant("2031-05-06T09:59:59+07:00") as number;
      vi.spyOn(serverClock, "now").mockImplementation(() => now);
      publishBooking(booking, token);
      const onEnterTestDrive = vi.fn();
      renderMenu(() => {}, { authToken: token, isAuthenticated: true, onEnterTestDrive });
      await pressDock();
      expect(screen.getByRole("button", { name: "DONE" })).toBeTruthy();
      act(() => {
        now += 1_000;
        vi.advanceTimersByTime(1_000);
      });
      fireEvent.click(screen.getByRole("button", { name: "TESSIROD CONTROL" }));
      expect(onEnterTestDrive).toHaveBeenCalledWith(booking);
      expect(dialogShown()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
