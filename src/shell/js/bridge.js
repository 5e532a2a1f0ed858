// The native end of the command bridge inside the page. It runs in an
// isolated script world of the top frame of window main, so neither the
// page's frames nor any other window can reach the native message handler;
// the page talks to it only through DOM events that carry JSON text.
(() => {
  // A top frame that shows anything but the program's own content gets no
  // bridge: a remote page must never call native commands.
  if (location.protocol !== "quorvane:" || location.host !== "localhost") {
    return;
  }
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.quorvane;
  if (!handler) {
    return;
  }
  // Answers come back as "quorvane:reply" events, which the shell sends
  // into this world and which reach the page as they are.
  document.addEventListener("quorvane:invoke", (event) => {
    const text = event.detail;
    if (typeof text !== "string") {
      return;
    }
    handler.postMessage(text);
  });
})();
