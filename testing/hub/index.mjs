// The loopback stand-in for the robot hub: a real Socket.IO 4 server that
// authenticates the page's link with its session token, binds it to a
// simulated robot on `auth_wendrell`, and then speaks the link's vocabulary:
// hardware profiles, robot status, renewed lease grants, `time:sync` answers,
// telemetry and `hardware_profile_result`, and the robots' nearby devices
// answer the proximity events (calvorn.mjs). Every event the page sends is
// recorded in order.
//
//   const hub = await startHub({ port: 0 });
//   // connect with a token from issueSessionToken (testing/lib/token.mjs)
//   hub.controls.stopRenewals();
//   ...
//   await hub.stop();

import { createServer } from "node:http";

import { Server } from "socket.io";

import { ALLOWED_HEADERS, isAllowedOrigin } from "../lib/cors.mjs";
import { listen } from "../lib/listen.mjs";
import { createControls } from "./controls.mjs";
import { readToken, subjectOf } from "../lib/token.mjs";
import { demoRobots } from "./roster.mjs";
import { tokenCheck } from "./tokens.mjs";
import { createWorld } from "./world.mjs";

/** What the page's client is told when its token is missing or unknown. */
export const UNKNOWN_TOKEN_MESSAGE = "Invalid session token";

/**
 * The access token of a handshake: the `accessToken` of its authentication
 * data, or its `token` for clients that use that name.
 */
function handshakeToken(auth) {
  if (typeof auth?.accessToken === "string") return auth.accessToken;
  if (typeof auth?.token === "string") return auth.token;
  return null;
}

/**
 * Starts the hub on `host`:`port` (0 picks a free port). The hub admits the
 * sign-in stand-in's tokens (and the demo account's with `demo`); `robots`
 * replaces the demo roster; `timing` shortens the hub's pacing for tests
 * (`grantMs`, `renewEveryMs`, `telemetryEveryMs`, `profileSyncMs`); with
 * `media` (on with `demo`) the robots stream video and audio over WebRTC
 * (media/index.mjs), steered through `controls.media`. `transports` names
 * the Socket.IO transports the hub accepts (both unless given): ["polling"]
 * stands for a hub, or a proxy before it, that refuses WebSocket.
 * Resolves to `{ origin, stop, controls, received }`.
 */
export async function startHub({
  host = "127.0.0.1",
  port = 0,
  demo = false,
  robots = demoRobots,
  timing = {},
  media = demo,
  transports = ["polling", "websocket"],
} = {}) {
  const world = createWorld({ robots, timing, media });
  const controls = createControls(world);
  controls.media = world.media.controls;
  controls.calvorn = world.calvorn.controls;
  controls.observation = world.observation.controls;
  const acceptToken = tokenCheck({ demo, now: world.now });

  // Anything but the Socket.IO path is no part of the hub; answering it keeps
  // a stray request from hanging until the hub stops.
  const server = createServer((req, res) => {
    res.writeHead(404, {
      "Content-Type": "text/plain; charset=utf-8",
      "Cache-Control": "no-store",
    });
    res.end("Not found.\n");
  });
  const io = new Server(server, {
    transports,
    // The page runs at quorvane://localhost in the window and at a loopback
    // origin under test; its long-polling requests carry credentials, so the
    // origin is echoed rather than answered with a wildcard.
    cors: {
      origin: (origin, callback) => callback(null, isAllowedOrigin(origin) ? origin : false),
      credentials: true,
      allowedHeaders: ALLOWED_HEADERS,
    },
  });

  // The token decides who may reach a robot at all: a socket without a known
  // session token never gets a session, so it can neither receive grants nor
  // send commands.
  io.use((socket, next) => {
    const auth = socket.handshake.auth ?? {};
    const record = {
      auth: { ...auth },
      origin: socket.handshake.headers.origin ?? null,
      accepted: false,
      reason: null,
    };
    world.handshakes.push(record);
    if (world.policy.refusal !== null) {
      record.reason = world.policy.refusal;
      next(new Error(record.reason));
      return;
    }
    const token = handshakeToken(auth);
    if (token === null || !acceptToken(token)) {
      record.reason = UNKNOWN_TOKEN_MESSAGE;
      next(new Error(record.reason));
      return;
    }
    record.accepted = true;
    // Rentals name their renter by account; the token was checked above.
    const claims = readToken(token)?.claims;
    socket.data.subject = claims ? subjectOf(claims) : null;
    next();
  });
  io.on("connection", (socket) => world.open(socket));

  let listening;
  try {
    listening = await listen(server, { host, port });
  } catch (error) {
    // A port that is taken leaves nothing running: no robot timers, no engine.
    world.stop();
    await world.media.stop();
    io.engine.close();
    throw error;
  }

  let stopping = null;
  return {
    origin: listening.origin,
    controls,
    received: world.received,
    stop: () => {
      stopping ??= (async () => {
        world.stop();
        // Every media session's peer and encoder processes end before the
        // hub reports itself stopped.
        await world.media.stop();
        await world.cameras.stop();
        // Closing the engine discards every transport at once. Disconnecting
        // the sockets first would not: a long-polling transport whose page
        // has already gone waits 30 s for a poll that never comes.
        io.engine.close();
        await listening.stop();
      })();
      return stopping;
    },
  };
}
