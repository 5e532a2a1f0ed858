import { describe, expect, it } from "vitest";
import { storeImage } from "../../test/accountCore";
import { parseRobotRecord, robotAvailability, rosterRows } from "./robotRecord";

const base = { id: "TSD-1851", roles: ["operator"] };

describe("parseRobotRecord", () => {
  it("builds a full record with the fields in order", () => {
    const image = storeImage("tsd-1851");
    const record = parseRobotRecord({
      tessirod_id: "TSD-1851",
      display_name: "Greshawk",
      unit_class: "field tessirod mk ii",
      status: { connectionStatus: "online" },
      roles: ["renter"],
      access_detail: "lease slot 3",
      image,
      rental_expires_at: "2026-03-01T12:00:00.000Z",
      accessStartsAt: "2026-03-01T11:00:00.000Z",
      leaseId: "lease-7",
    });
    expect(record).toEqual({
      id: "TSD-1851",
      name: "GRESHAWK",
      unitClass: "FIELD TESSIROD MK II",
      availability: "online",
      accessBasis: "renter",
      accessDetail: "LEASE SLOT 3",
      image,
      expiresAt: "2026-03-01T12:00:00.000Z",
      accessStartsAt: "2026-03-01T11:00:00.000Z",
      leaseId: "lease-7",
    });
    expect(Object.keys(record ?? {})).toEqual([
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
    ]);
  });

  it("fills the defaults and leaves the optional fields out", () => {
    expect(parseRobotRecord({ id: "tsd-7", roles: ["operator"] })).toEqual({
      id: "tsd-7",
      name: "TSD-7",
      unitClass: "FIELD TESSIROD",
      availability: "offline",
      accessBasis: "operator",
      accessDetail: "CITY OPERATOR VERIFIED",
      image: null,
    });
  });

  it.each(["tessirod_id", "tessirodId", "id", "asset_id", "assetId"])(
    "reads the id from %s",
    (key) => {
      expect(parseRobotRecord({ roles: ["operator"], [key]: " TSD-1 " })?.id).toBe("TSD-1");
    },
  );

  it("takes the first usable id alias, skipping blank ones", () => {
    const row = { tessirod_id: " ", tessirodId: "A", id: "B", roles: ["operator"] };
    expect(parseRobotRecord(row)?.id).toBe("A");
  });

  it("reads a numeric id as its decimal text", () => {
    expect(parseRobotRecord({ id: 9651, roles: ["operator"] })?.id).toBe("9651");
  });

  it.each(["name", "display_name", "displayName", "designation"])(
    "reads the name from %s",
    (key) => {
      expect(parseRobotRecord({ ...base, [key]: "pelkor" })?.name).toBe("PELKOR");
    },
  );

  it.each(["unit_class", "unitClass", "class", "model", "type"])(
    "reads the unit class from %s",
    (key) => {
      expect(parseRobotRecord({ ...base, [key]: "scout" })?.unitClass).toBe("SCOUT");
    },
  );

  it.each([
    "expires_at",
    "expiresAt",
    "access_expires_at",
    "accessExpiresAt",
    "rental_expires_at",
    "rentalExpiresAt",
  ])("reads the expiry from %s", (key) => {
    expect(parseRobotRecord({ ...base, [key]: "2026-03-01T12:00:00Z" })?.expiresAt).toBe(
      "2026-03-01T12:00:00Z",
    );
  });

  it.each(["access_detail", "accessDetail"])("reads the access detail from %s", (key) => {
    expect(parseRobotRecord({ ...base, [key]: "night shift" })?.accessDetail).toBe("NIGHT SHIFT");
  });

  it.each([
    [
      "the strongest role, whatever the list's order",
      { roles: ["renter", "operator"] },
      "operator",
      "CITY OPERATOR VERIFIED",
    ],
    [
      "registrar over renter",
      { roles: ["renter", "registrar"] },
      "registrar",
      "DEVICE REGISTRAR VERIFIED",
    ],
    ["renter alone", { roles: ["renter"] }, "renter", "LEASE SLOT"],
    [
      "the roles over accessBasis",
      { roles: ["renter"], accessBasis: "operator" },
      "renter",
      "LEASE SLOT",
    ],
    [
      "accessBasis when the roles hold none of the three",
      { roles: ["viewer"], accessBasis: "registrar" },
      "registrar",
      "DEVICE REGISTRAR VERIFIED",
    ],
    ["accessBasis when there are no roles", { accessBasis: "renter" }, "renter", "LEASE SLOT"],
    [
      "accessBasis when roles is no list",
      { roles: "operator", accessBasis: "renter" },
      "renter",
      "LEASE SLOT",
    ],
  ])("takes %s", (_, fields, basis, detail) => {
    const record = parseRobotRecord({ id: "TSD-1", ...fields });
    expect(record?.accessBasis).toBe(basis);
    expect(record?.accessDetail).toBe(detail);
  });

  it.each([
    ["no object", "TSD-1"],
    ["a list", [base]],
    ["null", null],
    ["no id", { roles: ["operator"] }],
    ["only blank ids", { id: "  ", assetId: "", roles: ["operator"] }],
    ["an id that is an object", { id: { value: "TSD-1" }, roles: ["operator"] }],
    ["no role and no access basis", { id: "TSD-1" }],
    ["roles with none of the three", { id: "TSD-1", roles: ["viewer", "Operator"] }],
    ["an access basis outside the three", { id: "TSD-1", accessBasis: "owner" }],
    ["an access basis in other case", { id: "TSD-1", accessBasis: "Operator" }],
  ])("drops a row with %s", (_, row) => {
    expect(parseRobotRecord(row)).toBeNull();
  });

  it("fails on an invalid picture instead of dropping the row", () => {
    expect(() =>
      parseRobotRecord({
        ...base,
        image: { url: "https://evil.test/a.jpg", expiresAt: "2026-03-01T12:00:00Z" },
      }),
    ).toThrow("Invalid entity image.");
  });

  it("reads an explicit null picture as none", () => {
    expect(parseRobotRecord({ ...base, image: null })?.image).toBeNull();
  });
});

describe("robotAvailability", () => {
  it.each([
    ["status.connectionStatus online", { status: { connectionStatus: "online" } }, "online"],
    [
      "status.connectionStatus offline over an online flag",
      { status: { connectionStatus: "offline" }, online: true },
      "offline",
    ],
    [
      "a status object without a usable state falls through",
      { status: { connectionStatus: "ONLINE" }, online: true },
      "online",
    ],
    ["online true", { online: true }, "online"],
    ["is_online false", { is_online: false, availability: "online" }, "offline"],
    ["isOnline true", { isOnline: true }, "online"],
    ["connected true", { connected: true }, "online"],
    ["the first flag in order", { connected: true, online: false }, "offline"],
    ["availability inactive", { availability: "inactive" }, "offline"],
    ["availability in service", { availability: "In Service" }, "maintenance"],
    ["availability under repair", { availability: "under repair" }, "maintenance"],
    ["diagnostics mode", { operational_status: "diagnostics" }, "maintenance"],
    ["maintenance before online", { availability: "online (maintenance)" }, "maintenance"],
    ["unavailable is not available", { operationalStatus: "unavailable" }, "offline"],
    ["disconnected is not connected", { connection_status: "disconnected" }, "offline"],
    ["disabled", { connectionStatus: "disabled" }, "offline"],
    ["ready", { status: "READY" }, "online"],
    ["operational", { state: "operational" }, "online"],
    ["available", { availability: "available" }, "online"],
    ["an unknown word", { availability: "sleeping" }, "offline"],
    ["the first text in order", { availability: " ", state: "online" }, "online"],
    ["none of the keys", {}, "offline"],
    ["no object", "online", "offline"],
  ])("%s", (_, row, expected) => {
    expect(robotAvailability(row)).toBe(expected);
  });
});

describe("rosterRows", () => {
  const rows = [{ id: "a" }];
  it.each([
    ["a bare list", rows, rows],
    ["devices", { devices: rows }, rows],
    ["assets", { assets: rows }, rows],
    ["tessirods", { tessirods: rows }, rows],
    ["devices before assets", { assets: [], devices: rows }, rows],
    ["a list key that is no list is skipped", { devices: "x", assets: rows }, rows],
    ["under data", { success: true, data: { devices: rows } }, rows],
    ["the answer's own list before data's", { tessirods: rows, data: { devices: [] } }, rows],
    ["no list anywhere", { success: true, data: { devices: null } }, null],
    ["data that is a list", { data: rows }, null],
    ["null", null, null],
    ["a text", "[]", null],
  ])("%s", (_, answer, expected) => {
    expect(rosterRows(answer)).toEqual(expected);
  });
});
