import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { observeAudio } from "../../test/audio";
import { answer, stubFetch, type RecordedRequest } from "../../test/rentalAnswers";
import { takeoverMessages, takeoverTimeoutMs } from "./takeover";
import { TakeoverPanel, type TakeoverPanelProps } from "./TakeoverPanel";

const props: TakeoverPanelProps = {
  deviceId: "TSD-9651",
  leaseId: "lease-7",
  authToken: "tok",
  available: true,
};

/** A service that answers only when the test says so, and honours cancellation. */
function heldService() {
  let release: (response: Response) => void = () => undefined;
  const requests: RecordedRequest[] = stubFetch(
    (_url, init) => () =>
      new Promise<Response>((resolve, reject) => {
        release = resolve;
        init.signal?.addEventListener("abort", () =>
          reject(new DOMException("aborted", "AbortError")),
        );
      }),
  );
  return { requests, answer: (response: Response) => release(response) };
}

const key = () => screen.getByRole("button", { name: "Take over control" });
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => {
  vi.useFakeTimers();
  observeAudio();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("TakeoverPanel", () => {
  it("sends one request for a double click and shows the work under way", async () => {
    const audio = observeAudio();
    audio.clear();
    const service = heldService();
    render(<TakeoverPanel {...props} />);
    fireEvent.click(key());
    fireEvent.click(key());
    await settle();
    expect(service.requests).toHaveLength(1);
    expect(audio.played).toEqual(["/assets/sound/click.wav"]);
    expect((key() as HTMLButtonElement).disabled).toBe(true);
    expect(key().getAttribute("title")).toBe("Taking over…");
    expect(screen.getByRole("status").textContent).toContain(
      "Ending the rental and revoking renter access.",
    );
    expect(
      screen.getByRole("region", { name: "Operator observation" }).getAttribute("aria-busy"),
    ).toBe("true");
    service.answer(answer(409, { success: false, error: "changed" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toContain(takeoverMessages.rentalChanged);
    expect((key() as HTMLButtonElement).disabled).toBe(false);
  });

  it("gives up after 25 s, cancels the request and says so", async () => {
    const service = heldService();
    render(<TakeoverPanel {...props} />);
    fireEvent.click(key());
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(takeoverTimeoutMs - 1));
    expect(service.requests[0]?.init.signal?.aborted).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(service.requests[0]?.init.signal?.aborted).toBe(true);
    expect(screen.getByRole("alert").textContent).toContain(takeoverMessages.unconfirmed);
    expect((key() as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(key());
    await settle();
    expect(service.requests).toHaveLength(2);
  });

  it("cancels its request when it goes away and ignores the outcome", async () => {
    const service = heldService();
    const view = render(<TakeoverPanel {...props} />);
    fireEvent.click(key());
    await settle();
    view.unmount();
    await settle();
    expect(service.requests[0]?.init.signal?.aborted).toBe(true);
  });

  it("clears the last error when a new attempt starts", async () => {
    stubFetch(() => answer(200, { success: true, data: { status: "pending" } }));
    render(<TakeoverPanel {...props} />);
    fireEvent.click(key());
    await settle();
    expect(screen.getByRole("alert").textContent).toContain(takeoverMessages.unconfirmed);
    heldService();
    fireEvent.click(key());
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["not available", { available: false }],
    ["without a token", { authToken: null }],
    ["with an empty token", { authToken: "" }],
  ])("sends nothing %s", async (_name, patch) => {
    const requests = stubFetch(() => answer(200, {}));
    render(<TakeoverPanel {...props} {...patch} />);
    expect((key() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(key());
    await settle();
    expect(requests).toHaveLength(0);
    expect(screen.getByRole("status").textContent).toContain("Observation only");
  });

  it("lights its lamp only while available", () => {
    const view = render(<TakeoverPanel {...props} />);
    expect([...key().classList]).toEqual(
      expect.arrayContaining(["rc-takeover-key", "is-red", "is-lit"]),
    );
    view.rerender(<TakeoverPanel {...props} available={false} />);
    expect(key().classList.contains("is-lit")).toBe(false);
  });
});
