// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { DownloadEvent } from "../bridge";
import type { DownloadProgress } from "./types";
import { applyDownloadEvent, judgeStandby, noProgress, standbyLine } from "./updateModel";

const robots = [
  { id: "TSD-1", name: "Alder" },
  { id: "TSD-2", name: "" },
  { id: "TSD-3", name: "Corvin" },
];

describe("stand-by line", () => {
  it.each<[string, typeof robots, readonly string[], string]>([
    ["empty roster", [], [], "No devices assigned. Update installation is available."],
    [
      "one robot standing by",
      robots.slice(0, 1),
      ["TSD-1"],
      "All 1 devices are in STANDBY. Update installation is available.",
    ],
    [
      "one of three active, nameless",
      robots,
      ["TSD-1", "TSD-3"],
      "Set all devices to STANDBY first (1 of 3 remaining): TSD-2.",
    ],
    [
      "two active",
      robots,
      ["TSD-2"],
      "Set all devices to STANDBY first (2 of 3 remaining): Alder, Corvin.",
    ],
  ])("%s", (_name, roster, standing, text) => {
    expect(standbyLine(judgeStandby(roster, (id) => standing.includes(id)))).toBe(text);
  });
});

describe("download progress", () => {
  const run = (events: DownloadEvent[]) =>
    events
      .reduce<DownloadProgress[]>(
        (seen, event) => [...seen, applyDownloadEvent(seen.at(-1) ?? noProgress, event)],
        [],
      )
      .map((state) => state.progress);

  it.each<[string, DownloadEvent[], (number | null)[]]>([
    [
      "known length, rounded halves up",
      [
        { event: "Started", data: { contentLength: 200 } },
        { event: "Progress", data: { chunkLength: 1 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Finished" },
      ],
      [0, 1, 51, 100],
    ],
    [
      "no length hides the bar until finished",
      [
        { event: "Started", data: {} },
        { event: "Progress", data: { chunkLength: 5000 } },
        { event: "Finished" },
      ],
      [null, null, 100],
    ],
    [
      "more bytes than announced stays at 100",
      [
        { event: "Started", data: { contentLength: 10 } },
        { event: "Progress", data: { chunkLength: 25 } },
      ],
      [0, 100],
    ],
    ["a zero length counts as unknown", [{ event: "Started", data: { contentLength: 0 } }], [null]],
  ])("%s", (_name, events, expected) => {
    expect(run(events)).toEqual(expected);
  });
});
