// What the simulated robot reads from and changes in session descriptions:
// the one H.264 format it answers with, the direction of the audio, and the
// rule that only loopback candidates are ever used.

function splitLines(sdp) {
  return sdp.split(/\r?\n/).filter((line) => line !== "");
}

function joinLines(lines) {
  return `${lines.join("\r\n")}\r\n`;
}

/** The media sections of `lines`: `{ kind, start, end }` with `end` exclusive. */
function sections(lines) {
  const found = [];
  lines.forEach((line, i) => {
    if (!line.startsWith("m=")) return;
    if (found.length > 0) found[found.length - 1].end = i;
    found.push({ kind: line.slice(2).split(" ")[0], start: i, end: lines.length });
  });
  return found;
}

function fmtpParameters(text) {
  const parameters = {};
  for (const part of text.split(";")) {
    const [key, ...value] = part.trim().split("=");
    if (key) parameters[key.toLowerCase()] = value.join("=");
  }
  return parameters;
}

/**
 * Rank of an H.264 format for what the robot's encoder sends (constrained
 * baseline in non-interleaved packetisation), or -1 when it cannot carry it.
 * A format without a profile-level-id means baseline (the RTP format's
 * default); a level above the stream's is fine, the receiver only decodes.
 */
function h264Rank(parameters) {
  if (parameters["packetization-mode"] !== "1") return -1;
  const id = parameters["profile-level-id"] ?? "42e01f";
  if (!/^[0-9a-f]{6}$/i.test(id) || id.slice(0, 2) !== "42") return -1;
  // Constraint flag 1 set: constrained baseline, exactly what x264 produces.
  return (Number.parseInt(id.slice(2, 4), 16) & 0x40) !== 0 ? 2 : 1;
}

/**
 * The offer with every video section cut down to the single H.264 format
 * that suits the robot's encoder best, so that the answer names exactly the
 * format that is sent. Null when a video section offers none.
 */
export function keepRobotVideoFormat(sdp) {
  const lines = splitLines(sdp);
  const drop = new Set();
  for (const section of sections(lines)) {
    if (section.kind !== "video") continue;
    const body = lines.slice(section.start + 1, section.end);
    const h264 = body
      .map((line) => /^a=rtpmap:(\d+) H264\/90000$/i.exec(line)?.[1])
      .filter((pt) => pt !== undefined);
    let best = null;
    let bestRank = -1;
    for (const pt of h264) {
      const fmtp = body.find((line) => line.startsWith(`a=fmtp:${pt} `));
      const rank = h264Rank(fmtpParameters(fmtp ? fmtp.slice(`a=fmtp:${pt} `.length) : ""));
      if (rank > bestRank) {
        best = pt;
        bestRank = rank;
      }
    }
    if (best === null) return null;
    const mLine = lines[section.start].split(" ");
    lines[section.start] = [...mLine.slice(0, 3), best].join(" ");
    for (let i = section.start + 1; i < section.end; i += 1) {
      const pt = /^a=(?:rtpmap|fmtp|rtcp-fb):(\d+) /.exec(lines[i])?.[1];
      if (pt !== undefined && pt !== best) drop.add(i);
    }
  }
  return joinLines(lines.filter((_, i) => !drop.has(i)));
}

/** The direction of the first audio section of `sdp`, or null without one. */
export function audioDirection(sdp) {
  const lines = splitLines(sdp);
  const audio = sections(lines).find((s) => s.kind === "audio");
  if (!audio) return null;
  const body = lines.slice(audio.start + 1, audio.end);
  for (const direction of ["sendrecv", "sendonly", "recvonly", "inactive"]) {
    if (body.includes(`a=${direction}`)) return direction;
  }
  return "sendrecv";
}

/**
 * The connection address of a candidate line ("candidate:..." with or
 * without "a="), or null when it is not one.
 */
export function candidateAddress(line) {
  const text = line.startsWith("a=") ? line.slice(2) : line;
  if (!text.startsWith("candidate:")) return null;
  const fields = text.split(" ");
  return fields.length >= 8 ? fields[4] : null;
}

/** True for an address on this machine's loopback interface. */
export function isLoopback(address) {
  return typeof address === "string" && (/^127\.\d+\.\d+\.\d+$/.test(address) || address === "::1");
}

/**
 * `sdp` without the candidates that are not on the loopback interface: the
 * robot's peer learns every local address, but nothing may leave the
 * machine and a test network namespace has no other interface anyway.
 */
export function keepLoopbackCandidates(sdp) {
  return joinLines(
    splitLines(sdp).filter((line) => {
      const address = candidateAddress(line);
      return address === null || isLoopback(address);
    }),
  );
}
