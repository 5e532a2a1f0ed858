import assert from "node:assert/strict";

function allowedBy(patterns, text) {
  return patterns.some((p) => (typeof p === "string" ? text.includes(p) : p.test(text)));
}

/**
 * Opens a page in `context` that fails test `t` on any console error or
 * warning and any uncaught page error, unless its text matches one of the
 * `allow` patterns (strings match as substrings). The page closes when the
 * test ends.
 */
export async function openPage(t, context, { allow = [] } = {}) {
  const page = await context.newPage();
  const problems = [];

  page.on("console", (message) => {
    const type = message.type();
    if (type !== "error" && type !== "warning") return;
    const text = message.text();
    if (!allowedBy(allow, text)) problems.push(`console.${type}: ${text}`);
  });
  page.on("pageerror", (error) => {
    const text = error.stack ?? error.message;
    if (!allowedBy(allow, text)) problems.push(`page error: ${text}`);
  });

  t.after(async () => {
    await page.close();
    assert.deepEqual(problems, [], "the page reported problems");
  });
  return page;
}
