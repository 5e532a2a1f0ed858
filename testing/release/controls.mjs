// Test controls of the stand-in release server: how the manifest, the feed
// and the two downloads misbehave. `reset` restores the good answers.

/** How a download route answers. */
export const BodyModes = Object.freeze([
  "exact", // the whole file with its length
  "short", // one byte fewer than the length says, then the connection ends
  "long", // one byte more than the file
  "otherBytes", // the right length, one byte changed
  "stall", // the head and part of the body, then nothing
  "trickle", // the head, then two bytes a second until the client leaves
  "disconnect", // the head and part of the body, then the connection is cut
  "notFound", // 404
]);

export function createControls() {
  const defaults = () => ({
    // "good", "badSignature" (one bit flipped), "otherKey", "legacy"
    signature: "good",
    // A version to offer instead of the release's own (a downgrade, or an
    // old build's signature passed off as newer); the signature still
    // names the release's own version.
    manifestVersion: null,
    manifestStatus: 200,
    // "exact", "stall" (the head, then nothing) or "nested" (the manifest
    // with an extra member nested `manifestNesting` arrays deep).
    manifestBody: "exact",
    manifestNesting: 400000,
    releaseBody: "exact",
    feedVersion: null,
    feedSha256: null,
    feedBytes: null,
    feedStatus: 200,
    packageBody: "exact",
  });
  let state = defaults();
  const requests = [];
  return {
    get state() {
      return state;
    },
    set(patch) {
      for (const key of Object.keys(patch)) {
        if (!(key in state)) throw new Error(`unknown release control ${key}`);
        if (
          (key === "releaseBody" || key === "packageBody") &&
          !BodyModes.includes(patch[key])
        ) {
          throw new Error(`unknown body mode ${patch[key]}`);
        }
        if (
          key === "manifestBody" &&
          !["exact", "stall", "nested"].includes(patch[key])
        ) {
          throw new Error(`unknown manifest mode ${patch[key]}`);
        }
      }
      state = { ...state, ...patch };
    },
    reset() {
      state = defaults();
      requests.length = 0;
    },
    /** Paths requested since the last reset, in order. */
    requests,
  };
}
