// Random JSON against every validator of the account client. Whatever the
// service or the storage hands over, a validator either throws the one error
// it is allowed to ("Invalid entity image.", for a row's picture) or returns
// null, or returns a record that holds to every rule of its type: nothing
// malformed gets through to the screens.
import fc from "fast-check";
import { beforeEach, describe, expect, it } from "vitest";
import { answer, stubCore, storeImage } from "../../test/accountCore";
import { makeToken } from "../../test/tokens";
import { TormvaleApiError } from "../foundation/apiError";
import { deployment } from "../foundation/deployment";
import { parseIsoInstant } from "../foundation/isoTime";
import { storageKeys } from "../foundation/storageKeys";
import { isImageStoreAddress, parseEntityImage } from "./entityImage";
import { fetchMarquelle, validateMarquelle } from "./marquelle";
import { readMarquelleCache } from "./marquelleCache";
import { fetchProfile, parseOperatorProfile } from "./profile";
import { readProfileCache } from "./profileCache";
import { parseRobotRecord, robotAvailability, rosterRows } from "./robotRecord";
import { fetchRoster } from "./roster";
import { readRosterCache } from "./rosterCache";
import type { EntityImage, MarquelleArtwork, OperatorProfile, RobotRecord } from "./types";

const runs = { numRuns: 400 };
const subject = "sub-ada";
const token = makeToken({ supertokens_id: subject });
const badge = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Values the validators look for, mixed with anything at all.
const words = fc.constantFrom(
  "",
  "   ",
  " TSD-9651 ",
  "online",
  "offline",
  "in service",
  "inactive",
  "operator",
  "registrar",
  "renter",
  "tessirod",
  "TESSIROD",
  badge,
  badge.toUpperCase(),
  "2026-03-01T12:00:00.000Z",
  "2026-02-30T12:00:00Z",
  "#00ff88",
  "#0F0F0F",
);
const leaf = fc.oneof(
  words,
  fc.string(),
  fc.integer(),
  fc.double(),
  fc.boolean(),
  fc.constant(null),
);
const image = fc.oneof(
  fc.constant(null),
  fc.constant(storeImage("pelkor")),
  fc.record(
    {
      url: fc.oneof(fc.constant(storeImage("a").url), fc.webUrl(), fc.string()),
      expiresAt: fc.oneof(
        fc.date({ noInvalidDate: true }).map((d) => d.toISOString()),
        fc.string(),
      ),
      extra: leaf,
    },
    { requiredKeys: [] },
  ),
);
const anything = fc.oneof(
  { depthSize: "small" },
  leaf,
  image,
  fc.array(fc.oneof(words, leaf), { maxLength: 4 }),
  fc.jsonValue({ maxDepth: 2 }),
);

function objectOf(keys: readonly string[], value: fc.Arbitrary<unknown> = anything) {
  return fc.dictionary(fc.constantFrom(...keys), value, { maxKeys: keys.length });
}

const rowKeys = [
  "tessirod_id",
  "tessirodId",
  "id",
  "asset_id",
  "assetId",
  "name",
  "display_name",
  "displayName",
  "designation",
  "unit_class",
  "unitClass",
  "class",
  "model",
  "type",
  "roles",
  "accessBasis",
  "access_detail",
  "accessDetail",
  "image",
  "expires_at",
  "expiresAt",
  "access_expires_at",
  "accessExpiresAt",
  "rental_expires_at",
  "rentalExpiresAt",
  "accessStartsAt",
  "leaseId",
  "kind",
  "status",
  "online",
  "is_online",
  "isOnline",
  "connected",
  "availability",
  "operational_status",
  "operationalStatus",
  "connection_status",
  "connectionStatus",
  "state",
  "__proto__",
];
const roles = fc.array(fc.constantFrom("operator", "registrar", "renter", "viewer", "Operator"), {
  maxLength: 3,
});
const idKeys = ["tessirod_id", "tessirodId", "id", "asset_id", "assetId"] as const;
// A row close to what the service sends, so that many cases get through and
// their records are checked, not only refused.
const likelyRow = fc
  .record({
    idKey: fc.constantFrom(...idKeys),
    id: fc.oneof(words, fc.string({ minLength: 1 }), fc.integer()),
    roles: fc.array(fc.constantFrom("operator", "registrar", "renter", "viewer"), {
      minLength: 1,
      maxLength: 3,
    }),
    kind: fc.constantFrom("tessirod", "TESSIROD", " Tessirod ", "trellan"),
    image: fc.oneof(
      { weight: 3, arbitrary: fc.constant(null) },
      { weight: 2, arbitrary: fc.constant(storeImage("pelkor")) },
      { weight: 1, arbitrary: image },
    ),
  })
  .map(({ idKey, id, ...rest }) => ({ [idKey]: id, ...rest }));
const row = fc.oneof(
  likelyRow,
  fc
    .tuple(
      likelyRow,
      objectOf(rowKeys, fc.oneof(words, roles, objectOf(["connectionStatus"]), anything)),
    )
    .map(([base, changes]) => ({ ...base, ...changes })),
  objectOf(rowKeys),
  anything,
);

const profileKeys = [
  "name",
  "email",
  "activeMarquelleId",
  "active_marquelle_id",
  "needsOnboarding",
  "user",
  "data",
  "success",
];
const likelyUser = fc.record(
  {
    name: fc.oneof(words, fc.constant(null)),
    email: fc.oneof(words, fc.constant(null)),
    activeMarquelleId: fc.oneof(words, fc.constant(null)),
    active_marquelle_id: words,
  },
  { requiredKeys: ["name"] },
);
const likelyProfile = fc.oneof(
  likelyUser.map((user) => ({ success: true, data: user })),
  fc
    .tuple(likelyUser, fc.option(words))
    .map(([user, email]) => ({ success: true, data: { needsOnboarding: true, email, user } })),
);
const profileAnswer = fc.letrec((tie) => ({
  answer: fc.oneof(
    { depthSize: "small" },
    likelyProfile,
    fc
      .tuple(likelyProfile, objectOf(profileKeys))
      .map(([base, changes]) => ({ ...base, ...changes })),
    objectOf(profileKeys, fc.oneof(words, leaf, fc.constant(true), tie("answer"))),
    anything,
  ),
})).answer;

const colour = fc.stringMatching(/^#[0-9a-fA-F]{6}$/);
const likelyArtwork = fc.record({
  id: fc.constantFrom(badge, badge.toUpperCase()),
  pixels: fc.array(fc.integer({ min: 0, max: 15 }), { minLength: 4096, maxLength: 4096 }),
  palette: fc.array(fc.oneof(colour, fc.record({ hex: colour })), { minLength: 2, maxLength: 16 }),
});
const artwork = fc.oneof(
  likelyArtwork,
  // One field replaced by anything.
  fc
    .tuple(likelyArtwork, objectOf(["id", "pixels", "palette"]))
    .map(([base, changes]) => ({ ...base, ...changes })),
  // One cell or one colour spoilt.
  fc
    .tuple(
      likelyArtwork,
      fc.nat(4095),
      fc.oneof(fc.integer({ min: -1, max: 16 }), fc.double(), words),
    )
    .map(([base, at, cell]) => ({
      ...base,
      pixels: base.pixels.map((p, i) => (i === at ? cell : p)),
    })),
  fc.tuple(likelyArtwork, fc.nat(15), leaf).map(([base, at, entry]) => ({
    ...base,
    palette: base.palette.map((c, i) => (i === at ? entry : c)),
  })),
);

const upperCased = (text: string) => text === text.toUpperCase();
const usableText = (text: unknown) =>
  typeof text === "string" && text !== "" && text === text.trim();

function expectOnlyImageError(error: unknown) {
  expect(error).toBeInstanceOf(TormvaleApiError);
  expect(error).toMatchObject({ message: "Invalid entity image.", status: 502 });
}

function expectValidImage(value: EntityImage | null) {
  if (value === null) return;
  expect(Object.keys(value).sort()).toEqual(["expiresAt", "url"]);
  expect(isImageStoreAddress(value.url, deployment.imageStorage)).toBe(true);
  expect(parseIsoInstant(value.expiresAt)).not.toBeNull();
}

function expectValidRobot(robot: RobotRecord) {
  expect(usableText(robot.id)).toBe(true);
  expect(usableText(robot.name) && upperCased(robot.name)).toBe(true);
  expect(usableText(robot.unitClass) && upperCased(robot.unitClass)).toBe(true);
  expect(["online", "offline", "maintenance"]).toContain(robot.availability);
  expect(["operator", "registrar", "renter"]).toContain(robot.accessBasis);
  expect(usableText(robot.accessDetail) && upperCased(robot.accessDetail)).toBe(true);
  expectValidImage(robot.image);
  for (const key of ["expiresAt", "accessStartsAt", "leaseId"] as const) {
    if (key in robot) expect(usableText(robot[key])).toBe(true);
  }
  const allowed = [
    "id",
    "name",
    "unitClass",
    "availability",
    "accessBasis",
    "accessDetail",
    "image",
    "expiresAt",
    "accessStartsAt",
    "leaseId",
  ];
  expect(Object.keys(robot).every((key) => allowed.includes(key))).toBe(true);
}

function expectValidProfile(profile: OperatorProfile) {
  expect(profile.supertokens_id).toBe(subject);
  expect(profile.name === null || usableText(profile.name)).toBe(true);
  if ("email" in profile) expect(profile.email === null || usableText(profile.email)).toBe(true);
  if ("activeMarquelleId" in profile) {
    const id = profile.activeMarquelleId;
    expect(id === null || (typeof id === "string" && /^[0-9a-f-]{36}$/.test(id))).toBe(true);
  }
  const allowed = ["supertokens_id", "name", "email", "activeMarquelleId"];
  expect(Object.keys(profile).every((key) => allowed.includes(key))).toBe(true);
}

function expectValidArtwork(value: MarquelleArtwork) {
  expect(value.id).toBe(badge);
  expect(value.pixels).toHaveLength(4096);
  expect(value.pixels.every((cell) => Number.isInteger(cell) && cell >= 0 && cell <= 15)).toBe(
    true,
  );
  expect(value.palette.length).toBeGreaterThanOrEqual(2);
  expect(value.palette.length).toBeLessThanOrEqual(16);
  expect(value.palette.every((colour) => /^#[0-9a-f]{6}$/i.test(colour))).toBe(true);
}

describe("validators under random input", () => {
  it("parseEntityImage gives null, a valid picture or the picture error", () => {
    fc.assert(
      fc.property(fc.oneof(image, anything), (value) => {
        try {
          const result = parseEntityImage(value);
          if (value !== null) expect(result).not.toBeNull();
          expectValidImage(result);
        } catch (error) {
          expectOnlyImageError(error);
        }
      }),
      runs,
    );
  });

  it("parseRobotRecord gives null, a valid robot or the picture error", () => {
    fc.assert(
      fc.property(row, (value) => {
        try {
          const robot = parseRobotRecord(value);
          if (robot !== null) expectValidRobot(robot);
        } catch (error) {
          expectOnlyImageError(error);
        }
      }),
      runs,
    );
  });

  it("robotAvailability always names one of the three states", () => {
    fc.assert(
      fc.property(row, (value) => {
        expect(["online", "offline", "maintenance"]).toContain(robotAvailability(value));
      }),
      runs,
    );
  });

  it("rosterRows gives a list or null", () => {
    const answer = fc.oneof(
      objectOf(
        ["devices", "assets", "tessirods", "data"],
        fc.oneof(
          fc.array(row, { maxLength: 3 }),
          objectOf(["devices", "assets", "tessirods"]),
          anything,
        ),
      ),
      anything,
    );
    fc.assert(
      fc.property(answer, (value) => {
        const rows = rosterRows(value);
        expect(rows === null || Array.isArray(rows)).toBe(true);
      }),
      runs,
    );
  });

  it("parseOperatorProfile gives null or a valid profile bound to the subject", () => {
    fc.assert(
      fc.property(profileAnswer, (value) => {
        const profile = parseOperatorProfile(value, subject);
        if (profile !== null) expectValidProfile(profile);
      }),
      runs,
    );
  });

  it("validateMarquelle gives null or a valid artwork of the badge asked for", () => {
    fc.assert(
      fc.property(fc.oneof(artwork, anything), (value) => {
        const result = validateMarquelle(value, badge.toUpperCase());
        if (result !== null) expectValidArtwork(result);
      }),
      runs,
    );
  });
});

describe("requests under random answers", () => {
  const status = fc.constantFrom(200, 200, 200, 201, 401, 403, 404, 500, 502);
  const body = fc.oneof(
    fc.constant("<html>Bad Gateway</html>"),
    fc.constant(""),
    anything.map((value) => JSON.stringify(value) ?? "null"),
    {
      weight: 3,
      arbitrary: fc
        .array(row, { maxLength: 4 })
        .map((rows) => JSON.stringify({ success: true, data: { devices: rows } })),
    },
    profileAnswer.map((value) => JSON.stringify({ success: true, data: value }) ?? "null"),
    artwork.map((value) => JSON.stringify({ success: true, data: { marquelle: value } })),
  );
  const allowedMessages = [
    "Tormvale session is no longer authorised.",
    /^Profile request failed with HTTP \d+\.$/,
    "Profile response did not contain a valid profile.",
    "Tormvale Core Engine rejected the session.",
    /^Tormvale Core Engine devices request failed with HTTP \d+\.$/,
    "Tormvale Core Engine returned an invalid devices list.",
    "Invalid entity image.",
    /^Marquelle request failed with HTTP \d+\.$/,
    "Marquelle response did not contain a valid marquelle.",
  ];

  function expectPartError(error: unknown) {
    expect(error).toBeInstanceOf(TormvaleApiError);
    const message = (error as TormvaleApiError).message;
    expect(
      allowedMessages.some((m) => (typeof m === "string" ? m === message : m.test(message))),
    ).toBe(true);
  }

  it("fetchProfile, fetchRoster and fetchMarquelle give a valid result or their own errors", async () => {
    await fc.assert(
      fc.asyncProperty(
        status,
        body,
        status,
        body,
        async (mainStatus, mainBody, presenceStatus, presenceBody) => {
          stubCore((request) =>
            request.path.endsWith("/status")
              ? answer(presenceStatus, presenceBody)
              : answer(mainStatus, mainBody),
          );
          await fetchProfile(token).then((profile) => expectValidProfile(profile), expectPartError);
          await fetchRoster(token).then(
            (robots) => robots.forEach(expectValidRobot),
            expectPartError,
          );
          await fetchMarquelle(badge).then(
            (result) => result === null || expectValidArtwork(result),
            expectPartError,
          );
        },
      ),
      { numRuns: 200 },
    );
  });
});

describe("cache reads under random stored values", () => {
  beforeEach(() => localStorage.clear());

  const record = fc.record(
    {
      supertokens_id: fc.oneof({ weight: 3, arbitrary: fc.constant(subject) }, leaf),
      subject: fc.oneof(fc.constant(subject), leaf),
      cachedAt: fc.oneof({ weight: 3, arbitrary: fc.integer() }, leaf),
      profile: profileAnswer,
      robots: fc.oneof(fc.array(row, { maxLength: 4 }), anything),
    },
    { requiredKeys: ["cachedAt", "profile", "robots"] },
  );
  const storedText = fc.oneof(
    fc.string(),
    fc.oneof(record, artwork, anything).map((value) => JSON.stringify(value) ?? "null"),
  );

  it("never throw and give only valid records", () => {
    fc.assert(
      fc.property(storedText, storedText, (currentText, olderText) => {
        for (const [key, older] of [
          [storageKeys.profileCache, storageKeys.profileCacheV2],
          [storageKeys.operatorTessirodsCache, storageKeys.operatorTessirodsCacheV2],
        ] as const) {
          localStorage.setItem(key, currentText);
          localStorage.setItem(older, olderText);
        }
        localStorage.setItem(storageKeys.marquelleCache, currentText);

        const profile = readProfileCache(token);
        if (profile !== null) expectValidProfile(profile);
        for (const robot of readRosterCache(token)) {
          expectValidRobot(robot);
          expect(robot.image).toBeNull();
        }
        const badgeArt = readMarquelleCache(badge);
        if (badgeArt !== null) expectValidArtwork(badgeArt);
        expect(localStorage.getItem(storageKeys.profileCacheV2)).toBeNull();
        expect(localStorage.getItem(storageKeys.operatorTessirodsCacheV2)).toBeNull();
      }),
      runs,
    );
  });
});
