// No context menu outside text fields: the program is not a browser, and the
// engine's menu offers reload and navigation that would break the page.
document.addEventListener(
  "contextmenu",
  (event) => {
    const target = event.target;
    if (
      target instanceof Element &&
      target.closest('input, textarea, [contenteditable]:not([contenteditable="false"])')
    ) {
      return;
    }
    event.preventDefault();
  },
  true,
);
