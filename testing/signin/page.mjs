// The sign-in stand-in's HTML: the sign-in form, the "already signed in"
// page, the script hand-over and the refusals. Every value from a request is
// escaped before it becomes markup; the hand-over address reaches the script
// as a JSON string that cannot close the script element.

function escapeHtml(text) {
  return String(text).replace(
    /[&<>"']/g,
    (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c],
  );
}

function htmlDocument(title, state, body) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>
  body { margin: 0; background: #040908; color: #d8e4df; font: 15px/1.4 sans-serif; }
  main { max-width: 320px; margin: 64px auto; padding: 0 16px; }
  label { display: block; margin: 12px 0 4px; }
  input { box-sizing: border-box; width: 100%; padding: 8px; }
  button { margin-top: 16px; width: 100%; padding: 10px; }
  .error { color: #ff8a7a; }
</style>
</head>
<body>
<main data-state="${escapeHtml(state)}">
${body}
</main>
</body>
</html>
`;
}

function hidden(fields) {
  return Object.entries(fields)
    .map(
      ([name, value]) =>
        `<input type="hidden" name="${escapeHtml(name)}" value="${escapeHtml(value)}">`,
    )
    .join("\n");
}

/**
 * The sign-in form. `redirect` and `finish` travel with it; `prefill` fills
 * in the demo operator for `make run`; `error` is shown above the form.
 */
export function signInPage({ redirect, finish, prefill = null, error = null }) {
  return htmlDocument(
    "Sign in",
    "signed-out",
    `<h1>Sign in</h1>
${error ? `<p class="error" role="alert">${escapeHtml(error)}</p>` : ""}
<form method="post" action="/sign-in" id="sign-in">
${hidden({ auth_redirect: redirect, finish })}
<label for="email">Email</label>
<input id="email" name="email" type="email" autocomplete="username" value="${escapeHtml(prefill?.email ?? "")}">
<label for="password">Password</label>
<input id="password" name="password" type="password" autocomplete="current-password" value="${escapeHtml(prefill?.password ?? "")}">
<button type="submit">Sign in</button>
</form>`,
  );
}

/** The page for a browser whose session cookie names a signed-in operator. */
export function signedInPage({ operator, redirect, finish }) {
  return htmlDocument(
    "Sign in",
    "signed-in",
    `<h1>Signed in as <span id="operator">${escapeHtml(operator.name)}</span></h1>
<form method="post" action="/continue" id="continue">
${hidden({ auth_redirect: redirect, finish })}
<button type="submit">Continue</button>
</form>`,
  );
}

/** Hands the sign-in over by script, as services that finish in the page do. */
export function scriptHandOverPage(target) {
  const literal = JSON.stringify(target).replace(/</g, "\\u003c");
  return htmlDocument(
    "Signed in",
    "handing-over",
    `<p>Returning to Quorvane…</p>
<p><a id="return" href="${escapeHtml(target)}">Return to Quorvane</a></p>
<script>location.href = ${literal};</script>`,
  );
}

/** A refusal: what went wrong, with no way on. */
export function refusalPage(message) {
  return htmlDocument(
    "Sign in",
    "refused",
    `<p class="error" role="alert">${escapeHtml(message)}</p>`,
  );
}
