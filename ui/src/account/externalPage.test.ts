import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectConsole } from "../../test/console";
import { flush, installFakeShell, type FakeShell } from "../../test/fakeShell";
import { addressOrigin, isWebAddress, openExternalPage } from "./externalPage";

let opened: ReturnType<typeof vi.fn>;

beforeEach(() => {
  opened = vi.fn(() => null);
  vi.spyOn(window, "open").mockImplementation(opened);
});

describe("isWebAddress", () => {
  it.each([
    ["https://auth.tormvale.example", true],
    ["http://127.0.0.1:47811", true],
    ["HTTPS://auth.tormvale.example/account", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["tormvale-wendrell://auth?token=x", false],
    ["/relative/path", false],
    ["", false],
  ])("%j is a web address: %s", (address, expected) => {
    expect(isWebAddress(address)).toBe(expected);
  });
});

describe("addressOrigin", () => {
  it.each([
    ["https://auth.tormvale.example/sign-in?x=1#top", "https://auth.tormvale.example"],
    ["http://127.0.0.1:47811/", "http://127.0.0.1:47811"],
    ["https://auth.tormvale.example:443", "https://auth.tormvale.example"],
    ["not an address", "not an address"],
  ])("of %j is %j", (address, origin) => {
    expect(addressOrigin(address)).toBe(origin);
  });
});

describe("openExternalPage inside the shell", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it("hands the address to the system browser and opens nothing in the web view", async () => {
    shell.answerWith(() => ({ ok: true, value: null }));
    await expect(openExternalPage("https://auth.tormvale.example")).resolves.toBe(true);
    expect(shell.requests.map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: "plugin:shell|open", args: { path: "https://auth.tormvale.example" } },
    ]);
    expect(opened).not.toHaveBeenCalled();
  });

  it("reports a failed opener and opens no browsing context, which the shell would refuse", async () => {
    expectConsole("warn", "Unable to open the system browser through the shell.");
    shell.answerWith(() => ({ ok: false, error: "no default browser" }));
    await expect(openExternalPage("https://auth.tormvale.example")).resolves.toBe(false);
    expect(opened).not.toHaveBeenCalled();
  });

  it.each(["javascript:alert(1)", "file:///home/operator/.bashrc", "not an address"])(
    "refuses %j: neither the shell nor the web view opens it",
    async (address) => {
      expectConsole("warn", "Refused to open an address that is not a web page.");
      await openExternalPage(address);
      await flush();
      expect(shell.requests).toEqual([]);
      expect(opened).not.toHaveBeenCalled();
    },
  );
});

describe("openExternalPage outside the shell", () => {
  it("opens a new browsing context without opener or referrer", async () => {
    await openExternalPage("http://127.0.0.1:47811");
    expect(opened).toHaveBeenCalledWith("http://127.0.0.1:47811", "_blank", "noopener,noreferrer");
  });
});
