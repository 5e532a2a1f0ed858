import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell } from "../../test/fakeShell";
import { Root } from "./index";

describe("Root", () => {
  afterEach(() => {
    delete document.documentElement.dataset.booted;
  });

  it("marks the document booted once it has rendered", () => {
    expect(document.documentElement.dataset.booted).toBeUndefined();
    render(<Root />);
    expect(screen.getByRole("heading").textContent).toBe("QUORVANE");
    expect(document.documentElement.dataset.booted).toBe("1");
  });

  it.each([
    [false, "Not running in the Quorvane shell"],
    [true, "Running in the Quorvane shell"],
  ])("with the shell present = %s it says %s", (present, text) => {
    const shell = present ? installFakeShell() : null;
    try {
      render(<Root />);
      expect(screen.getByTestId("shell-state").textContent).toBe(text);
    } finally {
      shell?.uninstall();
    }
  });
});
