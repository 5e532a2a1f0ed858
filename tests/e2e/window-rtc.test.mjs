// WebRTC in the real program window: the shell's native peer connections
// (driven by the page's adapter, the stand-in for the engine's missing
// RTCPeerConnection) against a werift robot peer fed by ffmpeg. Run as root,
// the test re-runs itself inside a network namespace that holds only
// loopback; otherwise every candidate is still restricted to 127.0.0.1.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { isolate, rerunIsolated } from "./lib/isolate.mjs";
import { lookAtVideo } from "./lib/picture.mjs";
import { COLLECT_EVENTS } from "./lib/rtcEvents.mjs";
import { startRobotPeer, startViewerPeer } from "./lib/rtcRobot.mjs";
import { bootTimeout, launch, makeHome, pageBooted, startBus, startDisplay } from "./lib/window.mjs";

const self = fileURLToPath(import.meta.url);

if (isolate) {
  rerunIsolated(self, "WebRTC in the real window", 240000);
} else {
  describe("WebRTC in the real window", () => {
    let display, bus, home, app, robot, viewer, highRobot;
    let page = null;

    before(async () => {
      display = await startDisplay();
      bus = await startBus();
      home = makeHome();
      app = await launch({ display: display.display, bus: bus.address, home });
      await app.probe.waitFor(pageBooted, { timeout: bootTimeout });
      await app.probe.eval(COLLECT_EVENTS);
      robot = await startRobotPeer({
        currentA: 2.25,
        onCandidate: (candidate, sdpMLineIndex) => {
          if (page === null) return;
          void app.probe.eval(
            `await window.rtcTest.pc.addIceCandidate(${JSON.stringify({ candidate, sdpMLineIndex })}); return true;`,
          );
        },
      });
    });

    after(async () => {
      await robot?.close();
      await viewer?.close();
      await highRobot?.close();
      app?.probe?.close();
      await app?.stop();
      await bus?.stop();
      await display?.stop();
      home?.remove();
    });

    it("stands in for the engine's missing peer connection", async () => {
      const kind = await app.probe.eval(
        `return [typeof RTCPeerConnection, RTCRtpReceiver.getCapabilities("video").codecs[0].mimeType];`,
      );
      assert.deepEqual(kind, ["function", "video/H264"]);
    });

    it("connects to the robot, plays decoded video and hears the current_a channel", async () => {
      const offer = await app.probe.eval(`
        const Decoder = VideoDecoder;
        window.rtcDecoded = 0; window.rtcDecodeErrors = [];
        window.VideoDecoder = class extends Decoder {
          constructor(init) {
            super({ output: (f) => { window.rtcDecoded += 1; init.output(f); }, error: (e) => { window.rtcDecodeErrors.push(String(e)); init.error(e); } });
          }
        };
        const pc = new RTCPeerConnection({ iceServers: [], loopbackOnly: true });
        const t = { pc, candidates: [], states: [], values: [], tracks: [] };
        window.rtcTest = t;
        pc.createDataChannel("telemetry", { ordered: false, maxRetransmits: 0 });
        pc.ondatachannel = (e) => {
          t.channel = { label: e.channel.label, ordered: e.channel.ordered, maxRetransmits: e.channel.maxRetransmits };
          e.channel.onmessage = (m) => t.values.push(new DataView(m.data).getFloat32(0, true));
        };
        pc.onicecandidate = (e) => t.candidates.push(e.candidate && e.candidate.candidate);
        pc.onconnectionstatechange = () => t.states.push(pc.connectionState);
        const stream = new MediaStream();
        const video = document.createElement("video");
        video.muted = true;
        video.srcObject = stream;
        document.body.append(video);
        t.video = video;
        pc.ontrack = (e) => { t.tracks.push(e.track.kind); stream.addTrack(e.track); void video.play().catch(() => {}); };
        pc.addTransceiver("video", { direction: "recvonly" });
        pc.addTransceiver("audio", { direction: "sendrecv" });
        const offer = await pc.createOffer();
        await pc.setLocalDescription(offer);
        return pc.localDescription.sdp;`);
      assert.match(offer, /m=video .*\r?\n/);
      assert.match(offer, /a=rtpmap:\d+ H264\/90000/);
      assert.match(offer, /a=rtpmap:8 PCMA\/8000/);
      assert.match(offer, /m=application /);

      page = true;
      const answer = await robot.answer(offer);
      await app.probe.eval(`await window.rtcTest.pc.setRemoteDescription({ type: "answer", sdp: ${JSON.stringify(answer)} }); return true;`);
      const local = await app.probe.waitFor(
        `const c = window.rtcTest.candidates; return c.includes(null) && c.filter(Boolean);`,
      );
      assert.ok(local.length > 0);
      for (const line of local) {
        // Nothing but loopback is offered to the robot.
        assert.match(line, / 127\.0\.0\.1 \d+ typ host/);
        await robot.addCandidate(line, 0);
      }

      await app.probe.waitFor(`return window.rtcTest.states.includes("connected");`, { timeout: 20000 });
      // The decoder in the page turns the native side's access units into
      // pictures; the counter wraps the engine's own VideoDecoder.
      const decoded = await app.probe.waitFor(`return window.rtcDecoded >= 10 && window.rtcDecoded;`, {
        timeout: 20000,
      });
      assert.ok(decoded >= 10);
      assert.deepEqual(await app.probe.eval(`return window.rtcDecodeErrors;`), []);
      const tracks = await app.probe.eval(`return window.rtcTest.tracks.slice().sort();`);
      assert.deepEqual(tracks, ["audio", "video"]);

      // The element itself shows the robot's picture: the tracks were added
      // to a stream the element already held, as the media code does.
      const size = await app.probe.waitFor(
        `const v = window.rtcTest.video; return v.videoWidth > 0 && [v.videoWidth, v.videoHeight];`,
        { timeout: 10000 },
      );
      assert.deepEqual(size, [320, 240]);
      const shown = await lookAtVideo({ probe: app.probe, display: display.display }, "window.rtcTest.video");
      // The test picture is mostly bright colour bars; a black or empty
      // element has none. Its moving parts change between two looks half a
      // second apart, so the element follows the stream.
      assert.ok(shown.changed > 100, `only ${shown.changed} pixels changed in half a second`);
      assert.ok(shown.lit > 0.5, `only ${Math.round(shown.lit * 100)}% of the picture is lit`);

      const channel = await app.probe.waitFor(
        `const t = window.rtcTest; return t.values.length > 0 && { ...t.channel, value: t.values[0] };`,
      );
      assert.deepEqual(channel, { label: "current_a", ordered: false, maxRetransmits: 0, value: 2.25 });
      assert.deepEqual(robot.received.channels, ["telemetry"]);
    });

    it("sends the page's audio track to the robot as PCMA", async () => {
      const before = robot.received.audioPackets;
      await app.probe.eval(`
        const ctx = new AudioContext();
        const osc = ctx.createOscillator();
        const dest = ctx.createMediaStreamDestination();
        osc.connect(dest);
        osc.start();
        window.rtcTest.osc = osc;
        const audio = window.rtcTest.pc.getTransceivers().find((t) => t.kind === "audio");
        await audio.sender.replaceTrack(dest.stream.getAudioTracks()[0]);
        return true;`);
      const deadline = Date.now() + 10000;
      while (robot.received.audioPackets < before + 10 && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.ok(robot.received.audioPackets >= before + 10, `got ${robot.received.audioPackets - before} packets`);
    });

    it("sends the robot's video on to a second peer as it arrived, without decoding", async () => {
      viewer = await startViewerPeer({
        onCandidate: (candidate, sdpMLineIndex) => {
          void app.probe.eval(
            `await window.rtcTest.out.addIceCandidate(${JSON.stringify({ candidate, sdpMLineIndex })}); return true;`,
          );
        },
      });
      const offer = await app.probe.eval(`
        const t = window.rtcTest;
        const out = new RTCPeerConnection({ iceServers: [], loopbackOnly: true });
        t.out = out;
        t.outCandidates = [];
        t.outStates = [];
        out.onicecandidate = (e) => t.outCandidates.push(e.candidate && e.candidate.candidate);
        out.onconnectionstatechange = () => t.outStates.push(out.connectionState);
        const sender = out.addTransceiver("video", { direction: "sendonly" }).sender;
        const received = t.pc.getTransceivers().find((x) => x.kind === "video").receiver.track;
        await sender.replaceTrack(received);
        const offer = await out.createOffer();
        await out.setLocalDescription(offer);
        return out.localDescription.sdp;`);
      assert.match(offer, /a=sendonly/);
      // The offer names the stream it will send, so a viewer that routes by
      // SSRC (as werift does) maps the packets to this section.
      assert.match(offer, /a=ssrc:\d+ cname:/);
      const answer = await viewer.answer(offer);
      await app.probe.eval(`await window.rtcTest.out.setRemoteDescription({ type: "answer", sdp: ${JSON.stringify(answer)} }); return true;`);
      const local = await app.probe.waitFor(
        `const c = window.rtcTest.outCandidates; return c.includes(null) && c.filter(Boolean);`,
      );
      for (const line of local) await viewer.addCandidate(line, 0);
      await app.probe.waitFor(`return window.rtcTest.outStates.includes("connected");`, { timeout: 20000 });

      const deadline = Date.now() + 10000;
      // Forwarding starts at a key frame, which brings the parameter sets and
      // a full picture; the pictures after it keep coming.
      const arrived = () =>
        viewer.received.nalTypes.has(5) && viewer.received.sps && viewer.received.videoPackets > 30;
      while (!arrived() && Date.now() < deadline) {
        await new Promise((r) => setTimeout(r, 100));
      }
      assert.ok(viewer.received.videoPackets > 30, `${viewer.received.videoPackets} video packets`);
      assert.ok(viewer.received.nalTypes.has(5), "no key frame reached the viewer");
      // The robot encoder's own parameter set arrives unchanged: the picture
      // was handed on, not decoded and encoded again.
      assert.ok(robot.sent.sps, "the robot sent no parameter set");
      assert.deepEqual(viewer.received.sps, robot.sent.sps);
      // The window's own playback goes on while it forwards.
      const playing = await app.probe.eval(`return window.rtcDecodeErrors.length === 0 && window.rtcTest.video.videoWidth;`);
      assert.equal(playing, 320);
    });

    it("answers every command's wrong-typed arguments with the argument failure and stays up", async () => {
      const created = await app.probe.invoke("plugin:rtc|create", { iceServers: [], loopbackOnly: true });
      assert.equal(created.ok, true, created.error);
      const pc = created.value;
      // [command, arguments, the key the failure names]
      const cases = [
        ["create", { loopbackOnly: "yes" }, "loopbackOnly"],
        ["create", { iceServers: [{ urls: "turn:127.0.0.1:3478", username: 5, credential: "c" }] }, "iceServers"],
        ["create", { iceServers: [{ urls: "turn:127.0.0.1:3478", username: "u", credential: {} }] }, "iceServers"],
        ["create", [], "iceServers"],
        ["close", { pc: "1" }, "pc"],
        ["close", [pc], "pc"],
        ["add_transceiver", { pc, kind: 1 }, "kind"],
        ["add_transceiver", { pc, kind: "video", direction: true }, "direction"],
        ["add_transceiver", [pc, "video"], "pc"],
        ["create_data_channel", { pc, label: "t", ordered: "no" }, "ordered"],
        ["create_data_channel", { pc, label: 3 }, "label"],
        ["create_data_channel", { pc, label: "t", maxRetransmits: "0" }, "maxRetransmits"],
        ["create_offer", { pc: null }, "pc"],
        ["create_answer", [pc], "pc"],
        ["set_local_description", { pc, type: 1, sdp: "v=0" }, "type"],
        ["set_remote_description", { pc, type: "answer", sdp: 5 }, "sdp"],
        ["add_ice_candidate", { pc, candidate: 5 }, "candidate"],
        ["add_ice_candidate", { pc, candidate: "candidate:1 1 udp 1 127.0.0.1 9 typ host", sdpMLineIndex: "0" }, "sdpMLineIndex"],
        ["channel_send", { pc, channel: 1, data: "AA==", binary: "yes" }, "binary"],
        ["channel_send", { pc, channel: 1, data: 5 }, "data"],
        ["channel_close", { pc, channel: "1" }, "channel"],
        ["send_audio", { pc, transceiver: 1, data: [] }, "data"],
        ["forward_video", { pc, transceiver: 1, to: "2", toTransceiver: 1 }, "to"],
        ["get_stats", "pc", "pc"],
        ["set_codec_preferences", { pc, transceiver: 1, codecs: "video/H264" }, "codecs"],
        ["set_codec_preferences", { pc, transceiver: 1, codecs: [{ clockRate: 90000 }] }, "codecs"],
        ["get_capabilities", { kind: 2 }, "kind"],
        ["create", { bundlePolicy: "max-everything" }, "bundlePolicy"],
      ];
      const wrong = [];
      for (const [command, args, key] of cases) {
        const answer = await app.probe.invoke(`plugin:rtc|${command}`, args);
        const expected = `invalid args \`${key}\` for command \`${command}\`: `;
        if (answer.ok || !String(answer.error).startsWith(expected)) {
          wrong.push(`${command} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`);
        }
      }
      assert.deepEqual(wrong, []);
      // The program is still up and its peer connection still answers.
      assert.equal(app.child.exitCode, null);
      const stats = await app.probe.invoke("plugin:rtc|get_stats", { pc });
      assert.equal(stats.ok, true, stats.error);
      assert.equal((await app.probe.invoke("plugin:rtc|close", { pc })).ok, true);
    });

    it("closes the peer connection and the native side forgets it", async () => {
      const result = await app.probe.eval(`
        window.rtcTest.out?.close();
        window.rtcTest.pc.close();
        return [window.rtcTest.pc.connectionState, await window.rtcTest.pc.getStats().then(() => "open", () => "closed")];`);
      assert.deepEqual(result, ["closed", "closed"]);
      const stale = await app.probe.invoke("plugin:rtc|get_stats", { pc: 1 });
      assert.equal(stale.ok, false);
    });

    it("reports the H.264 profiles the machine decodes and offers them", async () => {
      const codecs = await app.probe.eval(
        `return RTCRtpReceiver.getCapabilities("video").codecs.map((c) => c.sdpFmtpLine.match(/profile-level-id=(\\w+)/)[1]);`,
      );
      // Debian's media stack decodes every profile the window knows.
      assert.deepEqual(codecs, ["42e01f", "4d001f", "64001f", "640c1f"]);
    });

    it("plays a High profile robot that insists on max-bundle, each candidate on its own section", async () => {
      let high = null;
      highRobot = await startRobotPeer({
        profileLevelId: "640c1f",
        bundlePolicy: "max-bundle",
        onCandidate: (candidate, sdpMLineIndex) => {
          if (high === null) return;
          void app.probe.eval(
            `await window.rtcHigh.pc.addIceCandidate(${JSON.stringify({ candidate, sdpMLineIndex })}); return true;`,
          );
        },
      });
      const offer = await app.probe.eval(`
        window.rtcDecoded = 0;
        const pc = new RTCPeerConnection({ iceServers: [], loopbackOnly: true, bundlePolicy: "max-bundle" });
        const t = { pc, candidates: [], states: [] };
        window.rtcHigh = t;
        pc.createDataChannel("telemetry", { ordered: false, maxRetransmits: 0 });
        pc.onicecandidate = (e) => t.candidates.push(e.candidate && { candidate: e.candidate.candidate, sdpMLineIndex: e.candidate.sdpMLineIndex, sdpMid: e.candidate.sdpMid });
        pc.onconnectionstatechange = () => t.states.push(pc.connectionState);
        const video = document.createElement("video");
        video.muted = true;
        // As the session does: one stream, shown before the tracks arrive.
        const stream = new MediaStream();
        video.srcObject = stream;
        document.body.append(video);
        t.video = video;
        pc.ontrack = (e) => { stream.addTrack(e.track); void video.play().catch(() => {}); };
        // As the session does: the receiver's H.264 entries, here with High
        // profile put first.
        const h264 = RTCRtpReceiver.getCapabilities("video").codecs
          .filter((c) => c.mimeType.toLowerCase() === "video/h264")
          .sort((a, b) => Number(b.sdpFmtpLine.includes("640c1f")) - Number(a.sdpFmtpLine.includes("640c1f")));
        pc.addTransceiver("video", { direction: "recvonly" }).setCodecPreferences(h264);
        pc.addTransceiver("audio", { direction: "sendrecv" });
        const offer = await pc.createOffer();
        await pc.setLocalDescription(offer);
        return pc.localDescription.sdp;`);
      // The preferences hold: High profile is the first H.264 entry offered.
      const video = offer.slice(offer.indexOf("m=video"), offer.indexOf("m=", offer.indexOf("m=video") + 2));
      const firstPayload = /^m=video \d+ \S+ (\d+)/.exec(video)[1];
      assert.match(video, new RegExp(`a=fmtp:${firstPayload} .*profile-level-id=640c1f`));
      assert.match(offer, /a=group:BUNDLE/);

      high = true;
      const answer = await highRobot.answer(offer);
      assert.match(highRobot.negotiated.video.parameters, /profile-level-id=640c1f/i);
      await app.probe.eval(`await window.rtcHigh.pc.setRemoteDescription({ type: "answer", sdp: ${JSON.stringify(answer)} }); return true;`);
      const local = await app.probe.waitFor(
        `const c = window.rtcHigh.candidates; return c.includes(null) && c.filter(Boolean);`,
      );
      assert.ok(local.length > 0);
      const mids = [...offer.matchAll(/a=mid:(\S+)/g)].map((m) => m[1]);
      for (const { candidate, sdpMLineIndex, sdpMid } of local) {
        // Each candidate names its own section; under max-bundle that is the
        // first, which carries the one transport.
        assert.equal(sdpMLineIndex, 0);
        assert.equal(sdpMid, mids[0]);
        await highRobot.addCandidate(candidate, sdpMLineIndex);
      }
      await app.probe.waitFor(`return window.rtcHigh.states.includes("connected");`, { timeout: 20000 });
      const decoded = await app.probe.waitFor(`return window.rtcDecoded >= 10 && window.rtcDecoded;`, {
        timeout: 20000,
      });
      assert.ok(decoded >= 10);
      assert.deepEqual(await app.probe.eval(`return window.rtcDecodeErrors;`), []);
      const size = await app.probe.waitFor(
        `const v = window.rtcHigh.video; return v.videoWidth > 0 && [v.videoWidth, v.videoHeight];`,
        { timeout: 20000 },
      );
      assert.deepEqual(size, [320, 240]);
      await app.probe.eval(`window.rtcHigh.pc.close(); return true;`);
    });

    // Last: it reloads the page.
    it("ends the peer connections of a page that reloads", async () => {
      const created = await app.probe.invoke("plugin:rtc|create", { iceServers: [], loopbackOnly: true });
      assert.equal(created.ok, true, created.error);
      const pc = created.value;
      assert.equal((await app.probe.invoke("plugin:rtc|get_stats", { pc })).ok, true);
      await app.probe.eval(`setTimeout(() => location.reload(), 0); return true;`);
      await app.probe.waitFor(`return performance.getEntriesByType("navigation")[0]?.type === "reload";`, {
        timeout: bootTimeout,
      });
      await app.probe.waitFor(pageBooted, { timeout: bootTimeout });
      const stale = await app.probe.invoke("plugin:rtc|get_stats", { pc });
      assert.equal(stale.ok, false);
      assert.match(stale.error, /closed/);
    });
  });
}
