import { afterEach, describe, expect, it, vi } from "vitest";
import { copyText, copyTextFallback } from "./copyText";

interface SeenArea {
  value: string;
  readOnly: boolean;
  position: string;
  opacity: string;
  selected: string;
}

/**
 * Installs a copy command (jsdom has none) that reports the text area on the
 * page and its selection at the moment of the copy, then answers or throws.
 */
function installCopyCommand(answer: () => boolean) {
  const seen: SeenArea[] = [];
  const execCommand = vi.fn((command: string) => {
    expect(command).toBe("copy");
    const area = document.querySelector("textarea");
    if (area === null) throw new Error("nothing to copy from");
    seen.push({
      value: area.value,
      readOnly: area.readOnly,
      position: area.style.position,
      opacity: area.style.opacity,
      selected: area.value.slice(area.selectionStart, area.selectionEnd),
    });
    return answer();
  });
  Object.defineProperty(document, "execCommand", { value: execCommand, configurable: true });
  return { seen, execCommand };
}

function installClipboard(writeText: (text: string) => Promise<void>) {
  const clipboard = { writeText: vi.fn(writeText) };
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  return clipboard;
}

afterEach(() => {
  Reflect.deleteProperty(document, "execCommand");
  Reflect.deleteProperty(navigator, "clipboard");
});

describe("copyTextFallback", () => {
  it("copies from a hidden, read-only, selected text area and removes it afterwards", () => {
    const { seen } = installCopyCommand(() => true);
    expect(copyTextFallback("0f8e2c1a-7b4d")).toBe(true);
    expect(seen).toEqual([
      {
        value: "0f8e2c1a-7b4d",
        readOnly: true,
        position: "fixed",
        opacity: "0",
        selected: "0f8e2c1a-7b4d",
      },
    ]);
    expect(document.querySelector("textarea")).toBeNull();
  });

  it.each([
    ["the command reports failure", () => false],
    [
      "the command throws",
      () => {
        throw new DOMException("denied", "SecurityError");
      },
    ],
  ])("gives false when %s, and still removes the text area", (_, answer) => {
    installCopyCommand(answer);
    expect(copyTextFallback("id")).toBe(false);
    expect(document.querySelector("textarea")).toBeNull();
  });

  it("gives false where the page has no copy command at all", () => {
    expect(copyTextFallback("id")).toBe(false);
    expect(document.querySelector("textarea")).toBeNull();
  });
});

describe("copyText", () => {
  it("writes to the clipboard and does not touch the copy command when that works", async () => {
    const clipboard = installClipboard(() => Promise.resolve());
    const { execCommand } = installCopyCommand(() => true);
    await expect(copyText("full-id")).resolves.toBe(true);
    expect(clipboard.writeText).toHaveBeenCalledWith("full-id");
    expect(execCommand).not.toHaveBeenCalled();
  });

  it.each([
    ["the clipboard refuses", true, true],
    ["the clipboard refuses and so does the copy command", true, false],
    ["there is no clipboard", false, true],
    ["there is no clipboard and the copy command fails", false, false],
  ])("falls back when %s", async (_, hasClipboard, commandWorks) => {
    if (hasClipboard)
      installClipboard(() => Promise.reject(new DOMException("no", "NotAllowedError")));
    const { seen } = installCopyCommand(() => commandWorks);
    await expect(copyText("full-id")).resolves.toBe(commandWorks);
    expect(seen.map((area) => area.value)).toEqual(["full-id"]);
  });
});
