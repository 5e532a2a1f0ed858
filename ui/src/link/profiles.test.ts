// @vitest-environment node
import { beforeEach, describe, expect, it } from "vitest";
import { expectConsole } from "../../test/console";
import { forgetLimitReports } from "../foundation/intakeLimits";
import {
  hardwareProfilesFromRules,
  isResyncableProfile,
  maxHardwareProfileIdLength,
  maxHardwareProfileLabelLength,
  maxHardwareProfileModeLength,
  parseProfileSync,
} from "./profiles";

describe("parseProfileSync", () => {
  it.each([
    [
      { sync_id: "abc-123", state: "pending" },
      { sync_id: "abc-123", state: "pending" },
    ],
    [
      { sync_id: "A", state: "ready", extra: 1 },
      { sync_id: "A", state: "ready" },
    ],
    [
      { sync_id: "x".repeat(64), state: "sent" },
      { sync_id: "x".repeat(64), state: "sent" },
    ],
    [{ sync_id: "x".repeat(65), state: "sent" }, null],
    [{ sync_id: "a_b", state: "ready" }, null],
    [{ sync_id: "", state: "ready" }, null],
    [{ sync_id: "ok\n", state: "ready" }, null],
    [{ sync_id: "ok", state: "READY" }, null],
    [{ sync_id: 5, state: "ready" }, null],
    [["ok", "ready"], null],
    [null, null],
  ])("reads %j as %j", (value, expected) => {
    expect(parseProfileSync(value)).toEqual(expected);
  });
});

describe("hardwareProfilesFromRules", () => {
  it("keeps the entries with a text id, as they come", () => {
    const light = { id: "light.front", mode: "pwm", label: "FRONT" };
    const rules = [light, { id: 4 }, null, "motion.forward", { label: "no id" }, { id: "" }];
    expect(hardwareProfilesFromRules(rules)).toEqual([light, { id: "" }]);
    expect(hardwareProfilesFromRules(rules)[0]).toBe(light);
  });

  beforeEach(() => forgetLimitReports());

  it.each([
    {
      what: "an id at the limit",
      entry: { id: "i".repeat(maxHardwareProfileIdLength) },
      kept: { id: "i".repeat(maxHardwareProfileIdLength) },
      warning: null,
    },
    {
      what: "an id one past it",
      entry: { id: "i".repeat(maxHardwareProfileIdLength + 1) },
      kept: null,
      warning: "hardware profile id",
    },
    {
      what: "a label at the limit",
      entry: { id: "a", label: "l".repeat(maxHardwareProfileLabelLength) },
      kept: { id: "a", label: "l".repeat(maxHardwareProfileLabelLength) },
      warning: null,
    },
    {
      what: "a label one past it",
      entry: { id: "a", label: "l".repeat(maxHardwareProfileLabelLength + 1) },
      kept: { id: "a", label: `${"l".repeat(maxHardwareProfileLabelLength - 1)}…` },
      warning: "hardware profile label",
    },
    {
      what: "a mode one past the limit",
      entry: { id: "a", mode: "m".repeat(maxHardwareProfileModeLength + 1) },
      kept: { id: "a", mode: `${"m".repeat(maxHardwareProfileModeLength - 1)}…` },
      warning: "hardware profile mode",
    },
  ])("takes $what as $kept", ({ entry, kept, warning }) => {
    if (warning !== null) expectConsole("warn", warning);
    expect(hardwareProfilesFromRules([entry])).toEqual(kept === null ? [] : [kept]);
  });

  it.each([[undefined], [null], [{ id: "x" }], ["rules"]])("gives none for %j", (rules) => {
    expect(hardwareProfilesFromRules(rules)).toEqual([]);
  });
});

describe("isResyncableProfile", () => {
  it.each([
    [{ id: "light.front", mode: "pwm" }, true],
    [{ id: "aux.stream", mode: "data_stream" }, true],
    [{ id: "servo.arm", mode: "servo" }, false],
    [{ id: "light.front" }, false],
    [{ id: "motion.forward", mode: "pwm" }, false],
    [{ id: "system.motion.brake", mode: "pwm" }, false],
    [{ id: "system.lamp", mode: "pwm" }, true],
    [null, false],
    [undefined, false],
  ])("%j: %s", (profile, expected) => {
    expect(isResyncableProfile(profile)).toBe(expected);
  });
});
