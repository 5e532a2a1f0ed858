// The loopback stand-in for the maker's sign-in service: a real web page on
// which a test operator signs in, after which the browser is sent to the
// address the program asked for, with a session token and the program's
// state in its query. The service remembers the browser by a session cookie
// on its own host, so that a later visit shows the operator as signed in
// until the program forgets the maker's cookies.
//
//   const signIn = await startSignIn({ port: 0, demo: true });
//   // GET `${signIn.origin}/?auth_redirect=tormvale-wendrell%3A%2F%2Fauth%3Fstate%3D…`
//   signIn.controls.finishBy("script");
//   await signIn.stop();
//
// Routes:
//   GET  /?auth_redirect=<address>[&finish=redirect|script]  the form, or "Signed in as …"
//   POST /sign-in   email, password, auth_redirect, finish    signs in, then hands over
//   POST /continue  auth_redirect, finish                     hands over for the known session
// The hand-over is an HTTP 302 to the address, or with `finish` "script" a
// page that sets location.href to it.

import { randomBytes } from "node:crypto";
import { createServer } from "node:http";

import { demoAccount } from "../core/state.mjs";
import { answerHeaders, answerPreflight, readBody } from "../lib/http.mjs";
import { listen } from "../lib/listen.mjs";
import { issueSessionToken } from "../lib/token.mjs";
import { refusalPage, scriptHandOverPage, signedInPage, signInPage } from "./page.mjs";

/** The cookie that remembers a signed-in browser. */
export const SESSION_COOKIE = "tormvale_session";

/** The demo operator's password; the demo account is the core stand-in's. */
export const DEMO_PASSWORD = "demo";

export const UNKNOWN_REDIRECT = "Unknown redirect target.";
export const WRONG_CREDENTIALS = "Wrong email or password.";

const FINISHES = ["redirect", "script"];
const SUBJECT_CLAIMS = ["supertokens_id", "sub"];

/**
 * The address to hand a sign-in over to, or null. Like the maker's service,
 * the stand-in sends tokens only to the program's callback address and, for
 * the page served outside the program in tests, to loopback pages; any other
 * target would hand the operator's token to a stranger.
 */
export function redirectTarget(text) {
  if (typeof text !== "string" || text === "") return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.username !== "" || url.password !== "") return null;
  if (url.protocol === "tormvale-wendrell:" && url.host === "auth") return url;
  if (url.protocol === "http:" && (url.hostname === "127.0.0.1" || url.hostname === "localhost")) {
    return url;
  }
  return null;
}

function cookieValue(header, name) {
  for (const part of (header ?? "").split(";")) {
    const eq = part.indexOf("=");
    if (eq > 0 && part.slice(0, eq).trim() === name) return part.slice(eq + 1).trim();
  }
  return null;
}

/**
 * Starts the sign-in stand-in on `host`:`port` (0 picks a free port). With
 * `demo` the demo operator may sign in (password "demo") and the form comes
 * filled in with it, for `make run`. Resolves to `{ origin, stop, controls }`.
 */
export async function startSignIn({ host = "127.0.0.1", port = 0, demo = false } = {}) {
  const operators = new Map();
  const sessions = new Map();
  const requests = [];
  const issued = [];
  let finishDefault = "redirect";
  let subjectClaim = "supertokens_id";

  const addOperator = ({ subject, name, email, password }) => {
    for (const [key, value] of Object.entries({ subject, name, email, password })) {
      if (typeof value !== "string" || value === "")
        throw new TypeError(`operator ${key} must be a text`);
    }
    operators.set(email, { subject, name, email, password });
  };
  if (demo) addOperator({ ...demoAccount, password: DEMO_PASSWORD });
  const prefill = demo ? { email: demoAccount.email, password: DEMO_PASSWORD } : null;

  const controls = {
    /** Lets another operator sign in. */
    addOperator,
    /** How a sign-in hands over unless its form says otherwise: "redirect" or "script". */
    finishBy(mode) {
      if (!FINISHES.includes(mode))
        throw new RangeError(`finish must be "redirect" or "script": ${mode}`);
      finishDefault = mode;
    },
    /** The claim that carries the subject in new tokens: "supertokens_id" or "sub". */
    subjectClaim(name) {
      if (!SUBJECT_CLAIMS.includes(name))
        throw new RangeError(`subject claim must be one of ${SUBJECT_CLAIMS}: ${name}`);
      subjectClaim = name;
    },
    /** Every request received, in order: `method`, `url`, `path`, `headers` (lower-case names). */
    get requests() {
      return requests;
    },
    /** Every token handed over, in order: `{ token, email, target }`. */
    get issued() {
      return issued;
    },
    /** Signed-in browsers (session cookies the stand-in knows). */
    get sessionCount() {
      return sessions.size;
    },
    /** Back to the defaults: forgets sessions, logs and settings; operators stay. */
    reset() {
      sessions.clear();
      requests.length = 0;
      issued.length = 0;
      finishDefault = "redirect";
      subjectClaim = "supertokens_id";
    },
  };

  const operatorOf = (req) => {
    const email = sessions.get(cookieValue(req.headers.cookie, SESSION_COOKIE));
    return email === undefined ? null : (operators.get(email) ?? null);
  };

  const handOver = (res, headers, operator, target, finish) => {
    const token = issueSessionToken(operator, { subjectClaim });
    const url = new URL(target.href);
    url.searchParams.set("token", token);
    issued.push({ token, email: operator.email, target: url.href });
    if (finish === "script") {
      res.writeHead(200, { ...headers, "Content-Type": "text/html; charset=utf-8" });
      res.end(scriptHandOverPage(url.href));
      return;
    }
    res.writeHead(302, {
      ...headers,
      Location: url.href,
      "Content-Type": "text/plain; charset=utf-8",
    });
    res.end("Signed in.\n");
  };

  const page = (res, headers, status, html) => {
    res.writeHead(status, { ...headers, "Content-Type": "text/html; charset=utf-8" });
    res.end(html);
  };

  const handle = async (req, res) => {
    const body = await readBody(req);
    const url = new URL(req.url ?? "/", "http://stand-in");
    requests.push({
      method: req.method,
      url: req.url,
      path: url.pathname,
      headers: { ...req.headers },
    });
    const headers = answerHeaders(req.headers.origin);

    if (req.method === "OPTIONS") {
      answerPreflight(res, req.headers.origin);
      return;
    }
    const form = req.method === "POST" ? new URLSearchParams(body) : url.searchParams;
    const target = redirectTarget(form.get("auth_redirect"));
    const finish = FINISHES.includes(form.get("finish")) ? form.get("finish") : finishDefault;
    const route = `${req.method} ${url.pathname}`;

    if (!["GET /", "POST /sign-in", "POST /continue"].includes(route)) {
      page(res, headers, 404, refusalPage(`No page at ${url.pathname}.`));
      return;
    }
    if (!target) {
      page(res, headers, 400, refusalPage(UNKNOWN_REDIRECT));
      return;
    }
    const redirect = target.href;

    if (route === "GET /") {
      const operator = operatorOf(req);
      page(
        res,
        headers,
        200,
        operator
          ? signedInPage({ operator, redirect, finish })
          : signInPage({ redirect, finish, prefill }),
      );
      return;
    }
    if (route === "POST /continue") {
      const operator = operatorOf(req);
      if (!operator) {
        page(
          res,
          headers,
          401,
          signInPage({
            redirect,
            finish,
            prefill,
            error: "Your session has ended. Sign in again.",
          }),
        );
        return;
      }
      handOver(res, headers, operator, target, finish);
      return;
    }
    const operator = operators.get(form.get("email") ?? "");
    if (!operator || operator.password !== form.get("password")) {
      page(res, headers, 401, signInPage({ redirect, finish, prefill, error: WRONG_CREDENTIALS }));
      return;
    }
    const session = randomBytes(16).toString("hex");
    sessions.set(session, operator.email);
    headers["Set-Cookie"] =
      `${SESSION_COOKIE}=${session}; Path=/; Max-Age=86400; HttpOnly; SameSite=Lax`;
    handOver(res, headers, operator, target, finish);
  };

  const server = createServer((req, res) => {
    handle(req, res).catch((error) => {
      console.error("sign-in stand-in:", error);
      if (!res.headersSent)
        page(res, { "Cache-Control": "no-store" }, 500, refusalPage("Internal error."));
    });
  });
  const listening = await listen(server, { host, port });
  return { origin: listening.origin, controls, stop: listening.stop };
}
