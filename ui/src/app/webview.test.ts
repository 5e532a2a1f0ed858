import { describe, expect, it } from "vitest";
import { isWebKitGtk, markWebView } from "./webview";

const webkitGtk =
  "Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
const chromiumLinux =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/139.0.0.0 Safari/537.36";
const android =
  "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Mobile Safari/537.36";
const safariMac =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15";
const firefoxLinux = "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0";

describe("isWebKitGtk", () => {
  it.each([
    ["WebKitGTK on Linux", webkitGtk, "Linux x86_64", true],
    [
      "WebKit naming Linux only in the platform",
      safariMac.replace("Macintosh; Intel Mac OS X 14_5", "X11"),
      "Linux x86_64",
      true,
    ],
    ["Chromium on Linux", chromiumLinux, "Linux x86_64", false],
    ["Android's web view", android, "Linux armv8l", false],
    ["Safari on macOS", safariMac, "MacIntel", false],
    ["Firefox on Linux", firefoxLinux, "Linux x86_64", false],
  ])("%s: %s", (_, userAgent, platform, result) => {
    expect(isWebKitGtk({ userAgent, platform })).toBe(result);
  });

  it("marks the root element only in WebKitGTK", () => {
    const root = document.createElement("html");
    markWebView(root, { userAgent: chromiumLinux, platform: "Linux x86_64" });
    expect(root.dataset.webview).toBeUndefined();
    markWebView(root, { userAgent: webkitGtk, platform: "Linux x86_64" });
    expect(root.dataset.webview).toBe("webkitgtk");
  });
});
