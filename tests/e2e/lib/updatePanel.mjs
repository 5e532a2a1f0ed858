// Script expressions for the settings screen's update panel, for the probe's
// waitFor and eval: read its texts, press its keys, open and leave the screen,
// and put robots in or out of stand-by as the panel's rule reads them.

/** The text of one of the page's elements, by class, as a script expression. */
export const text = (name) => `(document.querySelector(".${name}")?.textContent ?? "")`;

export const statusIs = (expected) =>
  `return ${text("settings-update-status")} === ${JSON.stringify(expected)};`;

/** The element's text once it starts with `prefix`, else false. */
export const textStarting = (name, prefix) =>
  `const t = ${text(name)}; return t.startsWith(${JSON.stringify(prefix)}) ? t : false;`;

/** Presses the panel's key with `label` once it is enabled. */
export const clickButton = (label) => `
  const button = [...document.querySelectorAll(".settings-update-actions button")]
    .find((b) => b.textContent.includes(${JSON.stringify(label)}));
  if (!button || button.disabled) return false;
  button.click();
  return true;`;

export const openSettings = `
  const item = [...document.querySelectorAll(".menu-item")]
    .find((b) => b.querySelector(".menu-item-title")?.textContent === "QUORVANE SETTINGS");
  if (!item) return false;
  item.click();
  return true;`;

export const leaveSettings = `
  const back = document.querySelector(".settings-back");
  if (!back) return false;
  back.click();
  return true;`;

/** Stores the robots' stand-by setting as the control screen would. */
export const setStandby = (ids, on) => `
  for (const id of ${JSON.stringify(ids)}) {
    localStorage.setItem("tormvale.tessirodControlSettings.v1." + id,
      JSON.stringify({ isFeedPaused: ${on} }));
  }
  return true;`;
