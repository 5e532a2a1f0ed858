if (location.protocol === "quorvane:" && location.host === "localhost") {
  document.dispatchEvent(new CustomEvent("quorvane:event", { detail: text }));
}
return null;
