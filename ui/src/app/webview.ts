/** What boot reads from the browser to recognise its web view. */
export interface BrowserIdentity {
  userAgent: string;
  platform: string;
}

/**
 * True in the WebKitGTK web view of the Linux shell: a WebKit engine on Linux
 * that is neither Chromium (whose user agent also names AppleWebKit) nor
 * Android's web view. The stylesheet then uses the bitmap cursor.
 */
export function isWebKitGtk({ userAgent, platform }: BrowserIdentity): boolean {
  return (
    userAgent.includes("AppleWebKit") &&
    `${userAgent} ${platform}`.includes("Linux") &&
    !userAgent.includes("Chrome") &&
    !userAgent.includes("Android")
  );
}

/** Marks the document root with `data-webview` "webkitgtk" where that applies. */
export function markWebView(root: HTMLElement, browser: BrowserIdentity): void {
  if (isWebKitGtk(browser)) root.dataset.webview = "webkitgtk";
}
