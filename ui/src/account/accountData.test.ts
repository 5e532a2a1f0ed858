import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  answer,
  ok,
  presence,
  stubCore,
  type CoreAnswer,
  type CoreRequest,
} from "../../test/accountCore";
import { expectConsole } from "../../test/console";
import { makeToken } from "../../test/tokens";
import { storageKeys } from "../foundation/storageKeys";
import { accountData, loadAccount } from "./accountData";
import { AuthSessionController } from "./authSessionController";
import { recordAuthDiagnostic } from "./diagnostics";
import { writeMarquelleCache } from "./marquelleCache";
import { presenceRefreshMs } from "./presenceRefresh";
import { writeRosterCache } from "./rosterCache";
import type { RobotRecord, SessionDataPatch, SessionLoad } from "./types";

vi.mock("./diagnostics", () => ({ recordAuthDiagnostic: vi.fn() }));

const subject = "sub-ada";
const token = makeToken({ supertokens_id: subject, name: "Ada" });
const badge = "0f8fad5b-d9cb-469f-a165-70867728950e";
const pixels = Array.from({ length: 4096 }, () => 0);

const pelkorRow = { kind: "tessirod", id: "TSD-9651", name: "Pelkor", roles: ["operator"] };
const cachedRobot: RobotRecord = {
  id: "TSD-1851",
  name: "GRESHAWK",
  unitClass: "FIELD TESSIROD",
  availability: "offline",
  accessBasis: "registrar",
  accessDetail: "DEVICE REGISTRAR VERIFIED",
  image: null,
};

function statusId(request: CoreRequest): string | null {
  const match = /^\/v1\/device\/([^/]+)\/status$/.exec(request.path);
  return match?.[1] === undefined ? null : decodeURIComponent(match[1]);
}

interface Routes {
  profile?: () => CoreAnswer;
  roster?: () => CoreAnswer;
}

function core(routes: Routes = {}) {
  return stubCore((request) => {
    if (request.path === "/v1/auth/profile") {
      return (
        routes.profile?.() ?? ok({ name: "Ada", email: "ada@x.test", activeMarquelleId: badge })
      );
    }
    if (request.path === "/v1/me/devices") return routes.roster?.() ?? ok({ devices: [pelkorRow] });
    const id = statusId(request);
    return id === null ? answer(404) : presence(id, "online");
  });
}

/** A load as the session hands it out, recording what it is told. */
function fakeLoad() {
  const controller = new AbortController();
  const patches: SessionDataPatch[] = [];
  let current = true;
  const reject = vi.fn();
  const load: SessionLoad = {
    token,
    signal: controller.signal,
    isCurrent: () => current,
    update: (patch) => {
      if (current && !controller.signal.aborted) patches.push(patch);
    },
    reject,
  };
  return {
    load,
    reject,
    patches,
    supersede: () => {
      current = false;
      controller.abort();
    },
    merged: () => Object.assign({}, ...patches) as SessionDataPatch,
  };
}

const events = () => vi.mocked(recordAuthDiagnostic).mock.calls;

beforeEach(() => {
  localStorage.clear();
  vi.mocked(recordAuthDiagnostic).mockClear();
});

describe("loadAccount", () => {
  let session: ReturnType<typeof fakeLoad>;
  beforeEach(() => {
    session = fakeLoad();
  });
  afterEach(() => session.supersede());

  it("loads the profile, then the roster, records each step and caches both", async () => {
    const requests = core();
    await loadAccount(session.load);
    expect(requests.map((request) => request.path)).toEqual([
      "/v1/auth/profile",
      "/v1/me/devices",
      "/v1/device/TSD-9651/status",
    ]);
    expect(session.patches).toEqual([
      {
        profile: {
          supertokens_id: subject,
          name: "Ada",
          email: "ada@x.test",
          activeMarquelleId: badge,
        },
      },
      {
        robots: [
          expect.objectContaining({ id: "TSD-9651", name: "PELKOR", availability: "online" }),
        ],
      },
      { robotsLoaded: true },
    ]);
    expect(events()).toEqual([
      ["profile_request"],
      ["profile_loaded"],
      ["roster_request"],
      ["roster_loaded"],
    ]);
    expect(localStorage.getItem(storageKeys.profileCache)).toContain('"name":"Ada"');
    expect(localStorage.getItem(storageKeys.operatorTessirodsCache)).toContain("TSD-9651");
  });

  it.each([
    ["has no badge key", { name: "Ada" }],
    ["has a null badge", { name: "Ada", activeMarquelleId: null }],
    ["has a badge id that is no UUID", { name: "Ada", activeMarquelleId: "badge-7" }],
  ])("removes the badge cache when the profile %s", async (_, profile) => {
    writeMarquelleCache({ id: badge, pixels, palette: ["#000000", "#ffffff"] });
    core({ profile: () => ok(profile) });
    await loadAccount(session.load);
    expect(localStorage.getItem(storageKeys.marquelleCache)).toBeNull();
  });

  it("keeps the badge cache while the profile wears a badge", async () => {
    writeMarquelleCache({ id: badge, pixels, palette: ["#000000", "#ffffff"] });
    core();
    await loadAccount(session.load);
    expect(localStorage.getItem(storageKeys.marquelleCache)).not.toBeNull();
  });

  it.each([401, 403])(
    "ends the session on a profile refused with %i, without asking the roster",
    async (status) => {
      const requests = core({ profile: () => answer(status) });
      await loadAccount(session.load);
      expect(session.reject).toHaveBeenCalledTimes(1);
      expect(events()).toEqual([["profile_request"], ["profile_rejected", status]]);
      expect(requests).toHaveLength(1);
      expect(session.patches).toEqual([]);
    },
  );

  it.each([
    ["an error status", () => answer(500), 500],
    ["a malformed profile", () => ok({ email: "a@x.test" }), 502],
    ["a failed request", () => Promise.reject(new TypeError("Failed to fetch")), undefined],
  ])("goes on to the roster after %s of the profile", async (_, profile, status) => {
    expectConsole("error", "Failed to load the Tormvale operator profile.");
    core({ profile });
    await loadAccount(session.load);
    expect(events()).toEqual([
      ["profile_request"],
      ["profile_failed", status],
      ["roster_request"],
      ["roster_loaded"],
    ]);
    expect(session.merged()).toMatchObject({ robotsLoaded: true, robots: [{ id: "TSD-9651" }] });
    expect(session.merged().profile).toBeUndefined();
  });

  it.each([401, 403])("ends the session on a roster refused with %i", async (status) => {
    core({ roster: () => answer(status) });
    await loadAccount(session.load);
    expect(session.reject).toHaveBeenCalledTimes(1);
    expect(events().slice(2)).toEqual([["roster_request"], ["roster_rejected", status]]);
    expect(session.merged().robotsLoaded).toBeUndefined();
  });

  it("keeps the robots shown so far when the roster fails, and refreshes their presence", async () => {
    vi.useFakeTimers();
    try {
      expectConsole("error", "Failed to load Operator Tessirods from Tormvale Core Engine.");
      writeRosterCache([cachedRobot], token);
      const requests = core({ roster: () => answer(503, "<html>") });
      await loadAccount(session.load);
      expect(events().slice(2)).toEqual([["roster_request"], ["roster_failed", 503]]);
      expect(session.patches.slice(1)).toEqual([{ robotsLoaded: true }]);

      await vi.advanceTimersByTimeAsync(presenceRefreshMs);
      expect(requests.at(-1)?.path).toBe("/v1/device/TSD-1851/status");
      expect(session.patches.at(-1)).toEqual({
        robots: [{ ...cachedRobot, availability: "online" }],
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it("drops a load that was superseded while the profile was on its way", async () => {
    let answerProfile: (response: Response) => void = () => undefined;
    const requests = core({ profile: () => new Promise((resolve) => (answerProfile = resolve)) });
    const loading = loadAccount(session.load);
    session.supersede();
    answerProfile(ok({ name: "Ada" }));
    await loading;
    expect(requests).toHaveLength(1);
    expect(session.patches).toEqual([]);
    expect(events()).toEqual([["profile_request"]]);
    expect(localStorage.getItem(storageKeys.profileCache)).toBeNull();
  });

  it("stops quietly when aborted during the roster request", async () => {
    const requests = core({ roster: () => "hang" });
    const loading = loadAccount(session.load);
    await vi.waitFor(() => expect(requests).toHaveLength(2));
    session.supersede();
    await loading;
    expect(events()).toEqual([["profile_request"], ["profile_loaded"], ["roster_request"]]);
    expect(session.reject).not.toHaveBeenCalled();
  });
});

describe("accountData with the session", () => {
  beforeEach(() => {
    localStorage.setItem(storageKeys.authToken, token);
  });

  it("starts from the account's caches and shows the loaded profile and robots", async () => {
    writeRosterCache([cachedRobot], token);
    core();
    const session = new AuthSessionController({ data: accountData });
    expect(session.snapshot()).toMatchObject({ robots: [cachedRobot], robotsLoaded: false });
    const detach = session.attach();
    try {
      await vi.waitFor(() => expect(session.snapshot().robotsLoaded).toBe(true));
      expect(session.snapshot()).toMatchObject({
        token,
        profile: { name: "Ada" },
        robots: [{ id: "TSD-9651", availability: "online" }],
      });
    } finally {
      detach();
    }
  });

  it("signs the operator out when the roster answers 401, and removes the caches", async () => {
    writeRosterCache([cachedRobot], token);
    writeMarquelleCache({ id: badge, pixels, palette: ["#000000", "#ffffff"] });
    core({ roster: () => answer(401) });
    const session = new AuthSessionController({ data: accountData, now: () => 1_770_000_000_000 });
    const detach = session.attach();
    try {
      await vi.waitFor(() => expect(session.snapshot().token).toBeNull());
      expect(session.snapshot()).toEqual({
        token: null,
        profile: null,
        robots: [],
        robotsLoaded: true,
        // The menu tells the operator that the service, not they, ended it.
        endedByService: true,
      });
      expect(localStorage.getItem(storageKeys.authToken)).toBeNull();
      for (const key of [
        storageKeys.profileCache,
        storageKeys.operatorTessirodsCache,
        storageKeys.marquelleCache,
      ]) {
        expect(localStorage.getItem(key)).toBeNull();
      }
    } finally {
      detach();
    }
  });
});
