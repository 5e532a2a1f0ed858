// Every reader of a web-service answer stops at its document's size limit:
// the same valid document, padded with white space to exactly the limit, is
// accepted, and padded one byte further it is refused as the reader refuses
// a malformed answer, without being parsed.

import { beforeEach, describe, expect, it } from "vitest";
import {
  maxAccessDetailLength,
  maxRobotIdLength,
  maxRobotNameLength,
  parseRobotRecord,
} from "../src/account/robotRecord";
import { fetchRoster, maxRosterRobots } from "../src/account/roster";
import { refreshPresence } from "../src/account/presence";
import { rentalRequest } from "../src/account/rentalRequest";
import type { RobotRecord } from "../src/account/types";
import { fetchControlSetup } from "../src/control/workshopClient";
import { requestTakeover } from "../src/control/takeover";
import { bodyLimits } from "../src/foundation/boundedBody";
import { forgetLimitReports } from "../src/foundation/intakeLimits";
import { stubCore } from "./accountCore";
import { expectConsole } from "./console";

/** `document` as JSON followed by spaces, `length` bytes in all. */
function padded(document: unknown, length: number): Response {
  const text = JSON.stringify(document);
  return new Response(text + " ".repeat(length - text.length), {
    status: 200,
    headers: { "Content-Type": "application/json" },
  });
}

const robot: RobotRecord = {
  id: "TSD-0001",
  name: "TSD-0001",
  unitClass: "FIELD TESSIROD",
  availability: "offline",
  accessBasis: "operator",
  accessDetail: "CITY OPERATOR VERIFIED",
  image: null,
};

interface Entry {
  what: string;
  limit: number;
  document: unknown;
  /** Resolves to what the page made of the answer. */
  read: () => Promise<unknown>;
  accepted: (result: unknown) => void;
  refused: (outcome: PromiseSettledResult<unknown>) => void;
}

const rejectedWith = (text: string) => (outcome: PromiseSettledResult<unknown>) => {
  expect(outcome.status).toBe("rejected");
  if (outcome.status === "rejected") expect(String(outcome.reason)).toContain(text);
};

const entries: Entry[] = [
  {
    what: "roster",
    limit: bodyLimits.roster,
    document: [],
    read: () => fetchRoster("token"),
    accepted: (result) => expect(result).toEqual([]),
    refused: rejectedWith("invalid devices list"),
  },
  {
    what: "presence",
    limit: bodyLimits.presence,
    document: { data: { id: robot.id, connectionStatus: "online" } },
    read: async () => (await refreshPresence([robot]))[0]?.availability,
    accepted: (result) => expect(result).toBe("online"),
    refused: (outcome) => expect(outcome).toEqual({ status: "fulfilled", value: "offline" }),
  },
  {
    what: "rental",
    limit: bodyLimits.rental,
    document: { success: true, data: { leases: [] } },
    read: () => rentalRequest("/me/leasing", "token", undefined),
    accepted: (result) => expect(result).toEqual({ leases: [] }),
    refused: rejectedWith("Invalid rental response."),
  },
  {
    what: "takeover",
    limit: bodyLimits.takeover,
    document: {
      success: true,
      data: {
        deviceId: robot.id,
        leaseId: "lease-1",
        status: "completed",
        endedAt: "2026-01-01T00:00:00Z",
      },
    },
    read: () => requestTakeover(robot.id, "lease-1", "token", new AbortController().signal),
    accepted: (result) => expect(result).toBeUndefined(),
    refused: (outcome) => expect(outcome.status).toBe("rejected"),
  },
  {
    what: "control setup",
    limit: bodyLimits.controlSetup,
    document: { success: true, can_edit: true },
    read: () => fetchControlSetup(robot.id, "token"),
    accepted: (result) => expect(result).toMatchObject({ ok: true, canEdit: true }),
    refused: (outcome) =>
      expect(outcome).toMatchObject({ status: "fulfilled", value: { ok: false } }),
  },
];

beforeEach(() => forgetLimitReports());

describe("answers at and past their size limits", () => {
  it.each(entries)("a $what answer at its limit is read", async (entry) => {
    stubCore(() => padded(entry.document, entry.limit));
    entry.accepted(await entry.read());
  });

  it.each(entries)("a $what answer one byte past its limit is refused", async (entry) => {
    expectConsole("warn", "answer");
    stubCore(() => padded(entry.document, entry.limit + 1));
    const [outcome] = await Promise.allSettled([entry.read()]);
    if (outcome !== undefined) entry.refused(outcome);
  });
});

describe("roster rows past their limits", () => {
  const row = (fields: Record<string, unknown>) => ({ roles: ["operator"], ...fields });

  it.each([
    { what: "an id at the limit", fields: { id: "i".repeat(maxRobotIdLength) }, kept: true },
    { what: "an id one past it", fields: { id: "i".repeat(maxRobotIdLength + 1) }, kept: false },
  ])("keeps the row of $what: $kept", ({ fields, kept }) => {
    if (!kept) expectConsole("warn", "roster robot id");
    expect(parseRobotRecord(row({ name: "R", ...fields })) !== null).toBe(kept);
  });

  it.each([
    { field: "name", limit: maxRobotNameLength, key: "name" as const, warning: "robot name" },
    {
      field: "unit_class",
      limit: maxRobotNameLength,
      key: "unitClass" as const,
      warning: "robot unit class",
    },
    {
      field: "access_detail",
      limit: maxAccessDetailLength,
      key: "accessDetail" as const,
      warning: "robot access detail",
    },
  ])("shows a $field at its limit whole and one past it cut", ({ field, limit, key, warning }) => {
    expectConsole("warn", warning);
    const whole = parseRobotRecord(row({ id: "R", [field]: "n".repeat(limit) }));
    const cut = parseRobotRecord(row({ id: "R", [field]: "n".repeat(limit + 1) }));
    expect(whole?.[key]).toBe("N".repeat(limit));
    expect(cut?.[key]).toBe(`${"N".repeat(limit - 1)}…`);
  });

  it.each([
    { rows: maxRosterRobots, kept: maxRosterRobots },
    { rows: maxRosterRobots + 1, kept: maxRosterRobots },
  ])("keeps $kept robots of a roster of $rows", async ({ rows, kept }) => {
    if (rows > kept) expectConsole("warn", "roster robots");
    const list = Array.from({ length: rows }, (_, index) =>
      row({ id: `R-${index}`, kind: "tessirod" }),
    );
    stubCore((request) =>
      request.path === "/v1/me/devices"
        ? new Response(JSON.stringify(list), { status: 200 })
        : new Response(null, { status: 404 }),
    );
    const robots = await fetchRoster("token");
    expect(robots).toHaveLength(kept);
    expect(robots.at(-1)?.id).toBe(`R-${kept - 1}`);
  });
});
