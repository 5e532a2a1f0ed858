// @vitest-environment node
import { describe, expect, it } from "vitest";
import { audioInputs, microphoneChoice, microphoneOptions } from "./microphones";
import type { AudioInputDevice } from "./types";

const mic = (deviceId: string, label = ""): AudioInputDevice => ({
  deviceId,
  kind: "audioinput",
  label,
});

const texts = (devices: AudioInputDevice[], id = "", label = "") =>
  microphoneOptions(devices, id, label).map((o) => [o.value, o.text]);

describe("audioInputs", () => {
  it("keeps only the input devices, in the order listed", () => {
    const listed = [
      { deviceId: "out", kind: "audiooutput", label: "Speakers", groupId: "g" },
      { deviceId: "a", kind: "audioinput", label: "Desk", groupId: "g" },
      { deviceId: "cam", kind: "videoinput", label: "Camera", groupId: "h" },
      { deviceId: "b", kind: "audioinput", label: "", groupId: "h" },
    ];
    expect(audioInputs(listed)).toEqual([mic("a", "Desk"), mic("b")]);
  });
});

describe("microphoneOptions", () => {
  it("offers only the system default when nothing is listed or stored", () => {
    expect(texts([])).toEqual([["", "System default"]]);
  });

  it("numbers unnamed devices among the devices that have an id", () => {
    expect(texts([mic("a"), mic("b", "Headset"), mic("c")])).toEqual([
      ["", "System default"],
      ["a", "Microphone 1"],
      ["b", "Headset"],
      ["c", "Microphone 3"],
    ]);
  });

  it("leaves out devices without an id (listed before access to them was granted)", () => {
    expect(texts([mic(""), mic(""), mic("x")])).toEqual([
      ["", "System default"],
      ["x", "Microphone 1"],
    ]);
  });

  it.each([
    ["its stored label", "Desk USB", "Desk USB (disconnected)"],
    ["the fallback name when no label was stored", "", "Selected microphone (disconnected)"],
  ])("lists an unplugged stored choice under %s, before the devices", (_, label, text) => {
    expect(texts([mic("b", "Headset")], "gone", label)).toEqual([
      ["", "System default"],
      ["gone", text],
      ["b", "Headset"],
    ]);
  });

  it("lists a stored choice that is plugged in as a normal entry", () => {
    expect(texts([mic("gone", "Desk USB")], "gone", "Desk USB")).toEqual([
      ["", "System default"],
      ["gone", "Desk USB"],
    ]);
  });
});

describe("microphoneChoice", () => {
  const devices = [mic("a", "Desk"), mic("b")];

  it.each([
    ["", { id: "", label: "" }],
    ["a", { id: "a", label: "Desk" }],
    ["b", { id: "b", label: "Selected microphone" }],
    ["gone", { id: "gone", label: "Selected microphone" }],
  ])("choosing %j stores %j", (id, stored) => {
    expect(microphoneChoice(id, devices)).toEqual(stored);
  });
});
