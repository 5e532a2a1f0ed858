// Waits for the main menu's first interactive paint and returns when it came,
// in milliseconds since the document's navigation start (performance.now()
// counts from performance.timeOrigin). The menu is interactive once the page
// has booted (the root marks the document with data-booted="1") and the
// first menu button is in the DOM; the frame after that is the first one that
// shows it ready for input, so the time is stamped in a requestAnimationFrame.
//
// Nothing of this is buffered by the engine, so it must be watching before
// the page boots: it is evaluated as soon as the page's document exists, and
// says so in `late` when the menu was already up, which makes the run void.
const interactive = () =>
  document.documentElement.dataset.booted === "1" &&
  document.querySelector("button.menu-item") !== null;

const installedMs = performance.now();
if (interactive()) return { late: true, installedMs };

const menuMs = await new Promise((resolve, reject) => {
  const observer = new MutationObserver(() => {
    if (!interactive()) return;
    observer.disconnect();
    requestAnimationFrame(() => resolve(performance.now()));
  });
  observer.observe(document, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ["data-booted"],
  });
  // A page that never shows its menu must fail the run rather than hang it.
  setTimeout(() => reject(new Error("no interactive main menu within 30 s")), 30000);
});
return { late: false, installedMs, menuMs };
