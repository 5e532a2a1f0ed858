import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { MediaStreamTrack, RTCPeerConnection, RTCRtpCodecParameters, RtpHeader, RtpPacket } from "werift";

import { standInForSuite } from "../lib/suite.mjs";
import { until } from "../lib/until.mjs";
import { demoLiveToken, startLive } from "./index.mjs";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const basic = (token = demoLiveToken) =>
  `Basic ${Buffer.from(`pelkor-quorvane:${token}`).toString("base64")}`;

/** A publisher like the page's: one send-only H.264 section, candidates in the offer. */
async function publisher() {
  const pc = new RTCPeerConnection({
    iceServers: [],
    bundlePolicy: "max-bundle",
    iceUseIpv6: false,
    iceInterfaceAddresses: { udp4: "127.0.0.1" },
    iceAdditionalHostAddresses: ["127.0.0.1"],
    codecs: {
      video: [
        new RTCRtpCodecParameters({
          mimeType: "video/H264",
          clockRate: 90000,
          parameters: "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
        }),
      ],
    },
  });
  const track = new MediaStreamTrack({ kind: "video" });
  pc.addTransceiver(track, { direction: "sendonly" });
  await pc.setLocalDescription(await pc.createOffer());
  await until(() => pc.iceGatheringState === "complete", { what: "the publisher's candidates" });
  return { pc, track, offer: pc.localDescription.sdp };
}

function publish(live, offer, token) {
  return fetch(`${live.origin}/live/pelkor/whip`, {
    method: "POST",
    headers: { Authorization: basic(token), "Content-Type": "application/sdp" },
    body: offer,
    redirect: "manual",
  });
}

describe("live stand-in", () => {
  const live = standInForSuite(() => startLive({ port: 0 }));

  test("answers an offer, counts the published pictures and takes the DELETE", async () => {
    const p = await publisher();
    try {
      const res = await publish(live, p.offer);
      assert.equal(res.status, 201);
      const location = res.headers.get("location");
      const resource = location.slice("/live/pelkor/whip/".length);
      assert.ok(location.startsWith("/live/pelkor/whip/") && UUID.test(resource), location);
      assert.match(res.headers.get("id"), UUID);
      assert.equal(res.headers.get("content-type"), "application/sdp");
      const answer = await res.text();
      assert.ok(answer.startsWith("v=0\r\n"));
      await p.pc.setRemoteDescription({ type: "answer", sdp: answer });
      await until(() => p.pc.connectionState === "connected", { what: "the publication" });

      const entry = live.controls.open().find((e) => e.resource === resource);
      for (let i = 1; i <= 40 && entry.publication.counts.frames < 3; i += 1) {
        const header = new RtpHeader({
          payloadType: 96,
          sequenceNumber: i,
          timestamp: i * 3600,
          marker: true,
          ssrc: 4242,
        });
        p.track.writeRtp(new RtpPacket(header, Buffer.from([0x65, 0x88, 0x84, 0x00])));
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await until(() => entry.publication.counts.frames >= 3, { what: "published pictures" });
      assert.ok(entry.publication.counts.keyFrames >= 1);

      const deleted = await fetch(`${live.origin}${location}`, {
        method: "DELETE",
        headers: { Authorization: basic() },
      });
      assert.equal(deleted.status, 200);
      assert.deepEqual(live.received.deletes, [resource]);
      assert.equal(live.controls.open().length, 0);
    } finally {
      await p.pc.close();
    }
  });

  test("refuses another token and creates nothing", async () => {
    const before = live.received.publications.length;
    const res = await publish(live, "v=0\r\n", "0".repeat(64));
    assert.equal(res.status, 401);
    assert.equal(live.received.publications.length, before);
    assert.equal(live.received.requests.at(-1).authorized, false);
  });

  test("records telemetry bodies byte for byte", async () => {
    const body = '{"sourceId":"x","sequence":1,"voltage":12.0}';
    const res = await fetch(`${live.origin}/api/pelkor/telemetry`, {
      method: "POST",
      headers: { Authorization: basic(), "Content-Type": "application/json" },
      body,
    });
    assert.equal(res.status, 204);
    assert.equal(live.received.telemetry.at(-1).text, body);
  });

  test("answers the next request with a fault", async () => {
    live.controls.failNext("telemetry", { status: 500 });
    live.controls.failNext("publish", { status: 307, headers: { Location: "/elsewhere" } });
    const telemetry = await fetch(`${live.origin}/api/pelkor/telemetry`, {
      method: "POST",
      headers: { Authorization: basic() },
      body: "{}",
    });
    assert.equal(telemetry.status, 500);
    const p = await publisher();
    try {
      const res = await publish(live, p.offer);
      assert.equal(res.status, 307);
      assert.equal(res.headers.get("location"), "/elsewhere");
    } finally {
      await p.pc.close();
    }
  });
});
