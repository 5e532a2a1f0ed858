/** A local candidate the native peer gathered, by media section. */
export interface GatheredCandidate {
  sdpMLineIndex: number;
  /** "candidate:..." without "a=". */
  candidate: string;
}

/**
 * `sdp` with the gathered candidates written into their media sections, as
 * an engine's `localDescription` holds them: each section gets its
 * candidates and, once gathering is complete, "a=end-of-candidates".
 * Candidates the description already carries are not repeated.
 */
export function withCandidates(
  sdp: string,
  candidates: readonly GatheredCandidate[],
  complete: boolean,
): string {
  if (candidates.length === 0 && !complete) return sdp;
  const lines = sdp.split(/\r?\n/);
  if (lines[lines.length - 1] === "") lines.pop();
  const out: string[] = [];
  let section = -1;
  const close = () => {
    if (section < 0) return;
    const present = new Set(out.filter((line) => line.startsWith("a=candidate:")));
    for (const c of candidates) {
      const line = `a=${c.candidate}`;
      if (c.sdpMLineIndex === section && !present.has(line)) out.push(line);
    }
    if (complete && !out.includes("a=end-of-candidates", sectionStart)) {
      out.push("a=end-of-candidates");
    }
  };
  let sectionStart = 0;
  for (const line of lines) {
    if (line.startsWith("m=")) {
      close();
      section += 1;
      sectionStart = out.length;
    }
    out.push(line);
  }
  close();
  return `${out.join("\r\n")}\r\n`;
}
