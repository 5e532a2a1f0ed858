// The loopback stand-ins for the maker's services. Each is a real server;
// `startServices` starts every stand-in that exists at the origins of a
// deployment profile (port 0 in tests, fixed ports for `make run`).

import { startCore } from "./core/index.mjs";
import { startHub } from "./hub/index.mjs";
import { startLive } from "./live/index.mjs";
import { startRelease } from "./release/index.mjs";
import { linkTakeover } from "./observation.mjs";
import { startSignIn } from "./signin/index.mjs";
import { startWorkshop } from "./workshop/index.mjs";

/** Stand-ins by their deployment key; filled in as the services are built. */
const standIns = {
  core: startCore,
  signIn: startSignIn,
  hub: startHub,
  workshop: startWorkshop,
  live: startLive,
  // `options.program`: the build the release server publishes as the update.
  release: startRelease,
};

export async function startServices(deployment, options = {}) {
  const list = [];
  const stop = async () => {
    for (const s of list.splice(0).reverse()) await s.server.stop();
  };
  try {
    for (const [key, start] of Object.entries(standIns)) {
      const origin = deployment[key];
      if (!origin) continue;
      const url = new URL(origin);
      const server = await start({
        host: url.hostname,
        port: Number(url.port) || 0,
        ...options,
      });
      list.push({ name: key, origin: server.origin, server });
    }
  } catch (error) {
    // A stand-in that cannot start (its port taken, say) takes down the ones
    // started before it, so that nothing keeps the process alive.
    await stop();
    throw error;
  }
  const services = { list: [...list], stop };
  linkTakeover(services);
  return services;
}
