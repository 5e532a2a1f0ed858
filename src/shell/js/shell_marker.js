// Tells the page, before any of its own scripts run, that it is inside the
// Quorvane shell. Installed in the top frame of window main only.
Object.defineProperty(window, "__QUORVANE_SHELL__", {
  value: Object.freeze({ protocol: 1 }),
  enumerable: false,
  configurable: false,
  writable: false,
});
