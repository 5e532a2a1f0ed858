import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { saveScreenshot } from "./lib/artifacts.mjs";
import { chromiumOnBuiltPage } from "./lib/browser.mjs";
import { openPage } from "./lib/page.mjs";

describe("page boot in Chromium", () => {
  const site = chromiumOnBuiltPage();

  for (const route of ["/", "/some/deep/route"]) {
    test(`boots at ${route} into the main menu`, async (t) => {
      const page = await openPage(t, site.context);
      await page.goto(site.url + route);
      await page.locator("html[data-booted='1']").waitFor({ state: "attached" });
      assert.equal(await page.title(), "QUORVANE");
      assert.equal(await page.locator("html").getAttribute("lang"), "en");
      await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
      // Chromium names AppleWebKit and Linux in its user agent, but it is not
      // the shell's WebKitGTK, so it keeps the SVG cursor.
      assert.equal(await page.locator("html").getAttribute("data-webview"), null);
      if (route === "/") await saveScreenshot(page, "boot");
    });
  }

  test("serves the icon the page names", async () => {
    const response = await fetch(`${site.url}/favicon.svg`);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get("content-type"), "image/svg+xml");
    assert.match(await response.text(), /^<svg /);
  });
});
