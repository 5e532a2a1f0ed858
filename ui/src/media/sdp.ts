// Plain NACK asks the robot to resend lost video packets; on its small
// encoder that stalls the picture longer than waiting for the next key
// frame, which "nack pli" still requests.
const plainNack = /^a=rtcp-fb:(?:\d+|\*) nack\s*$/;

// The level is the last byte of profile-level-id. Engines commonly offer
// level 3.1, which tops out at 720p30, so the robot could not send its
// 1080p30 profile; the offer asks for level 4.2 and keeps the profile and its
// constraints.
const profileLevelId = /profile-level-id=([0-9a-fA-F]{4})[0-9a-fA-F]{2}(?=;|\s|$)/g;

/**
 * Rewrites the page's own offer for the robot: inside video sections only,
 * plain NACK feedback is dropped and every H.264 level becomes 4.2. Lines
 * end in CR LF, the text ends with one, and empty lines are dropped.
 */
export function mungeVideoSdp(sdp: string): string {
  let inVideo = false;
  let result = "";
  for (const raw of sdp.split("\n")) {
    let line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (line.startsWith("m=")) inVideo = line.startsWith("m=video ");
    if (line === "") continue;
    if (inVideo) {
      if (plainNack.test(line)) continue;
      if (line.startsWith("a=fmtp:")) {
        line = line.replace(profileLevelId, (_match, profile: string) => {
          return `profile-level-id=${profile}2a`;
        });
      }
    }
    result += `${line}\r\n`;
  }
  return result;
}
