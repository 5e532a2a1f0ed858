// The main menu of the built page in Chromium, for the tests that start from
// it: a page opened on the menu, its items, and the cues it has played.

import { openPage } from "./page.mjs";

/**
 * Opens the menu of `site` (from `chromiumOnBuiltPage`) in a fresh context
 * with its own storage, at the size of the program's window. `instrument`
 * runs in the page before its own scripts and must log every play() call's
 * file in `window.__plays`.
 */
export async function openMenuPage(t, site, { instrument, reducedMotion = "reduce" }) {
  const context = await site.browser.newContext({ viewport: { width: 1280, height: 800 } });
  t.after(() => context.close());
  await context.addInitScript(instrument);
  const page = await openPage(t, context);
  // Reduced motion cuts the menu's transitions to 0.01 ms, so what a test
  // reads right after a hover is the settled look.
  await page.emulateMedia({ reducedMotion });
  await page.goto(site.url);
  await page.getByRole("navigation", { name: "Quorvane navigation" }).waitFor();
  return page;
}

/** The menu item with `title`. */
export const menuItem = (page, title) =>
  page.getByRole("button", { name: new RegExp(`^${title} `) });

/** The cues played so far, without the background music that the first click starts. */
export const cues = (page) =>
  page.evaluate(() => window.__plays.filter((file) => !file.endsWith("/phone.mp3")));
