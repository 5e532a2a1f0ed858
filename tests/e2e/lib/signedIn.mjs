// Steps shared by the real-window tests that need a signed-in operator.

import { demoAccount } from "../../../testing/core/state.mjs";
import { issueSessionToken } from "../../../testing/lib/token.mjs";

/**
 * Signs the demo operator in as the page keeps a session: the token in
 * storage, then a reload; resolves once the reloaded page has booted.
 */
export async function signInByStorage(probe) {
  const token = issueSessionToken(demoAccount);
  await probe.eval(`localStorage.setItem("tormvale.auth_token", ${JSON.stringify(token)});
    sessionStorage.setItem("reloaded", "no");
    setTimeout(() => location.reload(), 0);
    return true;`);
  await probe.waitFor(`return sessionStorage.getItem("reloaded") === "no"
    && performance.getEntriesByType("navigation")[0]?.type === "reload"
    && document.documentElement.dataset.booted === "1";`);
}

/**
 * Opens TESSIROD CONTROL from the menu once the roster has loaded (the
 * selection is kept then) and resolves with the robot id the screen shows.
 */
export async function openControlFromMenu(probe) {
  await probe.waitFor(`return localStorage.getItem("tormvale.activeTessirodId") !== null;`);
  await probe.eval(`[...document.querySelectorAll(".menu-item")]
    .find((b) => b.querySelector(".menu-item-title").textContent === "TESSIROD CONTROL")
    .click();
    return true;`);
  return probe.waitFor(`return document.querySelector(".active-tessirod-id")?.textContent;`);
}
