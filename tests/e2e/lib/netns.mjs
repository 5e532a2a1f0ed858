// The isolated network of the WebRTC end-to-end tests. Run as root, such a
// test re-runs itself in a network namespace of its own, so that no packet
// can leave the machine. Chromium gathers no ICE candidates on loopback
// alone, so besides loopback the namespace holds one veth pair whose two
// ends both stay inside it, and a default route into it.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { isIP } from "node:net";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

/** True in the outer run of a root test, which must re-run itself isolated. */
export const mustIsolate = () => process.getuid?.() === 0 && process.env.QUORVANE_NETNS !== "1";

/**
 * The loopback ports of the deployment profile the tests use
 * (deploy/local.json): the stand-ins listen on them.
 */
export function standInPorts() {
  const profile = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../deploy/local.json");
  return Object.values(JSON.parse(readFileSync(profile, "utf8")))
    .map((value) => (typeof value === "string" && /^https?:\/\/127\.0\.0\.1:(\d+)/.exec(value)?.[1]) || null)
    .filter((port) => port !== null)
    .map(Number);
}

// The namespace: loopback, and a veth pair with an address and a default
// route so that Chromium has a network to gather its host candidate on. The
// name servers of the machine become unreachable in it: a name lookup (the
// robot's peer makes some while it answers) then fails at once instead of
// waiting five seconds for a server that can never answer. The stand-ins'
// fixed ports lie in the range the kernel picks a client connection's own
// port from; reserved there, no connection of the test can take one of them
// before the stand-in that listens on it has started.
export function namespaceSetup() {
  const servers = readFileSync("/etc/resolv.conf", "utf8")
    .split("\n")
    .map((line) => /^nameserver\s+(\S+)/.exec(line.trim())?.[1])
    .filter((address) => address !== undefined && isIP(address) !== 0);
  return [
    `echo ${standInPorts().join(",")} > /proc/sys/net/ipv4/ip_local_reserved_ports`,
    "ip link set lo up",
    "ip link add qv0 type veth peer name qv1",
    "ip addr add 10.77.0.1/30 dev qv0",
    "ip link set qv0 up",
    "ip link set qv1 up",
    "ip route add default via 10.77.0.2 dev qv0",
    ...servers.map((address) =>
      isIP(address) === 4
        ? `ip route add unreachable ${address}/32`
        : `ip -6 route add unreachable ${address}/128`,
    ),
  ].join(" && ");
}

// The inner run reports on its own; the outer runner's context variable
// would make it talk the runner's private protocol instead.
function innerEnv() {
  const env = { ...process.env, QUORVANE_NETNS: "1" };
  delete env.NODE_TEST_CONTEXT;
  return env;
}

/**
 * Declares one test, `title`, that runs the test file `self` in a fresh
 * namespace. The inner run ends as soon as its tests have: the robot's media
 * peer keeps handles open for tens of seconds after it stops. A file that
 * starts the program more than once may allow itself `timeoutMs`.
 */
export function runIsolated(title, self, { timeoutMs = 240_000 } = {}) {
  describe(title, () => {
    it("passes inside the namespace", () => {
      const run = spawnSync(
        "unshare",
        ["-n", "sh", "-c", `${namespaceSetup()} && exec node --test --test-force-exit "$0"`, self],
        { env: innerEnv(), encoding: "utf8", timeout: timeoutMs },
      );
      assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
    });
  });
}

// The system's Chromium with the flags of the other end-to-end tests, plus:
// audible playback without a user gesture (the bench has no operator to
// click), no permission prompt, and real host addresses in the candidates
// instead of mDNS names, which the robot peer cannot resolve.
export const webrtcChromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--autoplay-policy=no-user-gesture-required",
  "--use-fake-ui-for-media-stream",
  "--disable-features=WebRtcHideLocalIpsWithMdns",
];
