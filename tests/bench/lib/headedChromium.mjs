// Chromium as an operator runs it beside the program: a window of its own on
// the bench's X display (no GPU, the system's build, nothing in its
// environment beyond the display, the session bus, PATH and HOME), its page
// at a given size with its top-left corner at a known place on the screen,
// so that what it shows can be read off the display as the program
// window's picture is. The window keeps its tab strip and toolbar; they lie
// above the page, and the window is sized so that the page itself has the
// size asked for.

import { chromium } from "playwright-core";

import { browserPid } from "./processCpu.mjs";

/**
 * The frame of the window `page` is in: its place and size on the screen,
 * and the page's top-left corner there. Chromium draws its own frame, so
 * the page's edges lie inside the window by the frame's width left, right
 * and below, and by the frame and the browser's bars above.
 */
async function frameOf(page) {
  const seen = await page.evaluate(() => ({
    window: [screenX, screenY, outerWidth, outerHeight],
    page: [innerWidth, innerHeight],
    screen: [screen.width, screen.height],
  }));
  const [x, y, width, height] = seen.window;
  const side = (width - seen.page[0]) / 2;
  const top = height - seen.page[1] - side;
  return {
    window: { x, y, width, height },
    page: { width: seen.page[0], height: seen.page[1] },
    origin: [x + side, y + top],
    screen: seen.screen,
  };
}

/**
 * Launches Chromium with `args` on `display` (":N"), using the session bus
 * at `bus`, with one page in a fresh context whose window lies at `x`, `y`
 * on the screen and holds a page of `width` x `height`. Resolves once the
 * page has that size, with the browser, its process id (for its CPU), the
 * context and page, the window's box on the screen (`window`), where the
 * page's top-left corner lies (`origin`), and `close()`. Rejects when the
 * window does not fit on the screen there.
 */
export async function launchHeadedChromium({
  display,
  bus,
  args,
  x,
  y,
  width,
  height,
}) {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: false,
    args: [
      ...args,
      `--window-position=${x},${y}`,
      `--window-size=${width},${height}`,
    ],
    env: {
      PATH: process.env.PATH,
      HOME: process.env.HOME,
      DISPLAY: display,
      ...(bus ? { DBUS_SESSION_BUS_ADDRESS: bus } : {}),
    },
  });
  try {
    const pid = browserPid();
    const context = await browser.newContext({ viewport: null });
    const page = await context.newPage();
    // The window was made `width` x `height` outside; grow it by its frame
    // and bars so that the page inside has that size.
    const first = await frameOf(page);
    const cdp = await context.newCDPSession(page);
    const { windowId } = await cdp.send("Browser.getWindowForTarget");
    await cdp.send("Browser.setWindowBounds", {
      windowId,
      bounds: {
        left: x,
        top: y,
        width: width + first.window.width - first.page.width,
        height: height + first.window.height - first.page.height,
      },
    });
    await page.waitForFunction(
      ([w, h]) => innerWidth === w && innerHeight === h,
      [width, height],
      { timeout: 10_000 },
    );
    await cdp.detach();
    const frame = await frameOf(page);
    const { window } = frame;
    if (
      window.x !== x ||
      window.y !== y ||
      window.x + window.width > frame.screen[0] ||
      window.y + window.height > frame.screen[1]
    )
      throw new Error(
        `Chromium's window lies at ${JSON.stringify(window)}, not wholly on the ${frame.screen.join("x")} screen at ${x},${y}`,
      );
    return {
      browser,
      pid,
      version: browser.version(),
      context,
      page,
      window,
      origin: frame.origin,
      close: () => browser.close(),
    };
  } catch (error) {
    await browser.close();
    throw error;
  }
}
