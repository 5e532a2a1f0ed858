// @vitest-environment node
import { describe, expect, it } from "vitest";
import { checkHubAddress, insecureHubAddress, invalidHubAddress } from "./hubAddress";

describe("checkHubAddress", () => {
  it.each([
    ["https://hub.example.test", "https://hub.example.test/"],
    ["wss://hub.example.test:8443/robots", "wss://hub.example.test:8443/robots"],
    ["http://127.0.0.1:47812", "http://127.0.0.1:47812/"],
    ["http://localhost:3000/ns?x=1#frag", "http://localhost:3000/ns?x=1"],
    ["ws://127.0.0.1", "ws://127.0.0.1/"],
    ["http://[::1]:47812", "http://[::1]:47812/"],
    ["ws://[0:0:0:0:0:0:0:1]:47812/hub", "ws://[::1]:47812/hub"],
    ["  https://hub.example.test  ", "https://hub.example.test/"],
  ])("connects to %s as %s", (typed, url) => {
    expect(checkHubAddress(typed)).toEqual({ ok: true, url });
  });

  it.each([
    ["http://hub.example.test", insecureHubAddress],
    ["ws://192.168.1.20:47812", insecureHubAddress],
    ["http://[::2]:47812", insecureHubAddress],
    ["http://[::ffff:7f00:1]:47812", insecureHubAddress],
    ["http://127.0.0.1.evil.test", insecureHubAddress],
    ["ftp://127.0.0.1", insecureHubAddress],
    ["http://127.0.0.1@evil.test/", invalidHubAddress],
    ["https://user:secret@hub.example.test", invalidHubAddress],
    ["", invalidHubAddress],
    ["hub.example.test", invalidHubAddress],
    ["https://", invalidHubAddress],
    ["http://[::1", invalidHubAddress],
  ])("refuses %j", (typed, message) => {
    expect(checkHubAddress(typed)).toEqual({ ok: false, message });
  });
});
