import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { observeAudio } from "../../test/audio";
import { CrewChat } from "./CrewChat";

beforeEach(() => {
  observeAudio();
});

const tab = (name: RegExp) => screen.getByRole("tab", { name });
const send = () => screen.getByRole("button", { name: "Send mock message" });

describe("CrewChat", () => {
  it("shows the open channel's messages and counts, and switches with a click", () => {
    const audio = observeAudio();
    render(<CrewChat />);
    expect(tab(/^CREW/).getAttribute("aria-selected")).toBe("true");
    expect(tab(/^LOCAL/).textContent).toContain("LOCAL02");
    const feed = screen.getByRole("tabpanel");
    expect(within(feed).getAllByRole("article")).toHaveLength(3);
    fireEvent.click(tab(/^SYSTEM/));
    expect(audio.played).toEqual(["/assets/sound/click.wav"]);
    const messages = within(screen.getByRole("tabpanel")).getAllByRole("article");
    expect(messages.map((m) => m.className)).toEqual([
      "rc-chat-message is-system",
      "rc-chat-message is-system",
    ]);
    expect(
      screen.getByRole("textbox", { name: "Message system channel" }).getAttribute("placeholder"),
    ).toBe("MESSAGE SYSTEM CHANNEL");
  });

  it("keeps SEND disabled for blanks and sends the bare word with Enter", () => {
    render(<CrewChat />);
    fireEvent.click(tab(/^LOCAL/));
    const input = screen.getByRole("textbox", { name: "Message local channel" });
    fireEvent.change(input, { target: { value: "   " } });
    expect((send() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(input);
    expect(tab(/^LOCAL/).textContent).toContain("LOCAL02");
    fireEvent.change(input, { target: { value: "  relay  " } });
    expect((send() as HTMLButtonElement).disabled).toBe(false);
    fireEvent.submit(input);
    expect(tab(/^LOCAL/).textContent).toContain("LOCAL03");
    expect((input as HTMLInputElement).value).toBe("");
    const last = within(screen.getByRole("tabpanel")).getAllByRole("article").at(-1);
    expect(last?.textContent).toContain("YOU");
    expect(last?.querySelector(".rc-chat-body")?.textContent).toBe("relay");
  });
});
