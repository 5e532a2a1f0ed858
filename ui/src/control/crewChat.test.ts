import { describe, expect, it } from "vitest";
import { expectConsole } from "../../test/console";
import { cutMark } from "../foundation/intakeLimits";
import {
  channelCount,
  localMessageId,
  maxChatBodyLength,
  maxChatMessages,
  seededMessages,
  sendChatMessage,
} from "./crewChat";

const at = new Date(2026, 0, 5, 9, 7, 30);

describe("sendChatMessage", () => {
  it.each([
    ["an empty text", ""],
    ["only blanks", "  \t \n "],
  ])("ignores %s", (_name, text) => {
    expect(sendChatMessage(seededMessages, "crew", text, at)).toBe(seededMessages);
  });

  it("appends the trimmed text as the operator's, on the open channel, at the local time", () => {
    const list = sendChatMessage(seededMessages, "local", "  copy  ", at);
    expect(list.slice(0, -1)).toEqual(seededMessages);
    expect(list.at(-1)).toEqual({
      id: `local-${at.getTime()}`,
      channel: "local",
      author: "YOU",
      callsign: "QUORVANE // OPERATOR",
      time: "09:07",
      body: "copy",
      tone: "operator",
    });
    expect(channelCount(seededMessages, "local")).toBe("02");
    expect(channelCount(list, "local")).toBe("03");
  });

  it("gives messages sent within one millisecond ids of their own", () => {
    let list = seededMessages;
    for (const text of ["a", "b", "c"]) list = sendChatMessage(list, "crew", text, at);
    const ids = list.map((message) => message.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.slice(-3)).toEqual([
      `local-${at.getTime()}`,
      `local-${at.getTime()}-1`,
      `local-${at.getTime()}-2`,
    ]);
  });

  it("counts in two digits per channel", () => {
    expect(
      ["crew", "local", "system"].map((c) => channelCount(seededMessages, c as "crew")),
    ).toEqual(["03", "02", "02"]);
    expect(localMessageId(5, [])).toBe("local-5");
  });
});

describe("the chat's limits", () => {
  it.each([
    ["at its limit, whole", maxChatBodyLength, false],
    ["one past it, cut with a mark", maxChatBodyLength + 1, true],
  ])("keeps a message %s", (_name, length, cut) => {
    if (cut) expectConsole("warn", "crew chat message");
    const body = sendChatMessage([], "crew", "m".repeat(length), at).at(-1)?.body ?? "";
    expect(body).toHaveLength(maxChatBodyLength);
    expect(body.endsWith(cutMark)).toBe(cut);
  });

  it("keeps the newest messages once the list is full", () => {
    let list = seededMessages;
    for (let i = 0; i < maxChatMessages + 10; i += 1) {
      list = sendChatMessage(list, "crew", `m${i}`, at);
    }
    expect(list).toHaveLength(maxChatMessages);
    // The seven seeded messages and the first ten sent made room.
    expect(list.at(0)?.body).toBe("m10");
    expect(list.at(-1)?.body).toBe(`m${maxChatMessages + 9}`);
  });
});
