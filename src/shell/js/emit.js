if (location.protocol === "quorvane:" && location.host === "localhost") {
  document.dispatchEvent(new CustomEvent(name, { detail: text }));
}
return null;
