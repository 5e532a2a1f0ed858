// @vitest-environment node
import { describe, expect, it } from "vitest";
import { mungeVideoSdp } from "./sdp";

const lines = (...parts: string[]) => parts.join("\r\n") + "\r\n";

describe("mungeVideoSdp", () => {
  it.each([
    ["baseline level 3.1", "profile-level-id=42e01f", "profile-level-id=42e02a"],
    ["high level 3.1", "profile-level-id=640c1f", "profile-level-id=640c2a"],
    ["upper-case digits", "profile-level-id=42E01F", "profile-level-id=42E02a"],
    ["followed by a semicolon", "profile-level-id=42e01f;x=1", "profile-level-id=42e02a;x=1"],
    ["followed by a blank", "profile-level-id=42e01f x=1", "profile-level-id=42e02a x=1"],
    ["seven digits stay", "profile-level-id=42e01f0", "profile-level-id=42e01f0"],
    ["five digits stay", "profile-level-id=42e01", "profile-level-id=42e01"],
  ])("in a video fmtp line: %s", (_name, fmtp, expected) => {
    const sdp = lines("v=0", "m=video 9 UDP/TLS/RTP/SAVPF 102", `a=fmtp:102 mode=1;${fmtp}`);
    expect(mungeVideoSdp(sdp)).toBe(
      lines("v=0", "m=video 9 UDP/TLS/RTP/SAVPF 102", `a=fmtp:102 mode=1;${expected}`),
    );
  });

  it.each([
    ["a=rtcp-fb:102 nack", false],
    ["a=rtcp-fb:* nack", false],
    ["a=rtcp-fb:102 nack  ", false],
    ["a=rtcp-fb:102 nack pli", true],
    ["a=rtcp-fb:102 ccm fir", true],
    ["a=rtcp-fb:102 transport-cc", true],
  ])("in a video section %j stays: %s", (line, stays) => {
    const out = mungeVideoSdp(lines("m=video 9 RTP/AVP 102", line));
    expect(out.split("\r\n").includes(line)).toBe(stays);
  });

  it("leaves the same lines of an audio section and of the session part alone", () => {
    const sdp = lines(
      "v=0",
      "a=fmtp:102 profile-level-id=42e01f",
      "m=audio 9 RTP/AVP 8",
      "a=rtcp-fb:8 nack",
      "a=fmtp:8 profile-level-id=42e01f",
      "m=videox 9 RTP/AVP 102",
      "a=rtcp-fb:102 nack",
    );
    expect(mungeVideoSdp(sdp)).toBe(sdp);
  });

  it("rewrites only inside video sections when sections alternate", () => {
    const sdp = lines(
      "m=video 9 RTP/AVP 102",
      "a=rtcp-fb:102 nack",
      "m=audio 9 RTP/AVP 8",
      "a=rtcp-fb:8 nack",
      "m=video 9 RTP/AVP 104",
      "a=rtcp-fb:104 nack",
      "a=fmtp:104 profile-level-id=4d001f",
    );
    expect(mungeVideoSdp(sdp)).toBe(
      lines(
        "m=video 9 RTP/AVP 102",
        "m=audio 9 RTP/AVP 8",
        "a=rtcp-fb:8 nack",
        "m=video 9 RTP/AVP 104",
        "a=fmtp:104 profile-level-id=4d002a",
      ),
    );
  });

  it.each([
    ["bare line feeds", "v=0\nm=video 9 RTP/AVP 102\na=x"],
    ["no final line feed", "v=0\r\nm=video 9 RTP/AVP 102\r\na=x"],
    ["empty lines", "v=0\r\n\r\nm=video 9 RTP/AVP 102\n\na=x\r\n\r\n"],
  ])("ends every line in CR LF with %s", (_name, sdp) => {
    expect(mungeVideoSdp(sdp)).toBe(lines("v=0", "m=video 9 RTP/AVP 102", "a=x"));
  });
});
