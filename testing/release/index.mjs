// The loopback stand-in for the maker's release server. It publishes
//   /latest-linux.json   the self-updater's manifest, naming a build of this
//                        program with a raised version, signed when the
//                        server starts with a key made at that moment;
//   /latest-arch.json    the distribution-package feed and its package;
// and the files they name under /releases/. Nothing is read from or written
// to disk but the program it is given.
//
//   const release = await startRelease({ port: 0, program: "build/quorvane" });
//   // the program trusts release.publicKey (QUORVANE_UPDATER_PUBKEY)
//   release.controls.set({ signature: "badSignature" });
//   await release.stop();

import { createHash } from "node:crypto";
import { createServer } from "node:http";

import { listen } from "../lib/listen.mjs";
import {
  builtVersion,
  madeUpBytes,
  nextVersion,
  reversionedProgram,
} from "./build.mjs";
import { createControls } from "./controls.mjs";
import {
  flipSignatureBit,
  makeKey,
  publicKeyText,
  signatureText,
} from "./signing.mjs";

export { BodyModes } from "./controls.mjs";

/** The manifest's entry name for this machine, as the program looks it up. */
export const platformTarget =
  process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";

const PACKAGE_BYTES = 256 * 1024;

function sha256(data) {
  return createHash("sha256").update(data).digest("hex");
}

/**
 * Writes `data` as a download in the way `mode` says; `live.trickling`
 * counts the trickling answers whose client is still connected.
 */
function sendBody(res, data, mode, live) {
  if (mode === "notFound") {
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("not found");
    return;
  }
  const head = (length) =>
    res.writeHead(200, {
      "Content-Type": "application/octet-stream",
      "Content-Length": length,
    });
  switch (mode) {
    case "short":
      head(data.length);
      // Ending the answer would leave the client waiting for the last byte.
      res.write(data.subarray(0, data.length - 1), () => res.socket?.destroy());
      return;
    case "long": {
      const body = Buffer.concat([data, Buffer.from("x")]);
      head(body.length);
      res.end(body);
      return;
    }
    case "otherBytes": {
      const body = Buffer.from(data);
      body[Math.floor(body.length / 2)] ^= 0xff;
      head(body.length);
      res.end(body);
      return;
    }
    case "stall":
      head(data.length);
      res.write(data.subarray(0, Math.min(1024, data.length)));
      return;
    case "trickle": {
      head(data.length);
      live.trickling += 1;
      res.once("close", () => {
        live.trickling -= 1;
      });
      let at = 0;
      const timer = setInterval(() => {
        if (at >= data.length || res.destroyed) {
          clearInterval(timer);
          if (!res.destroyed) res.end();
          return;
        }
        res.write(data.subarray(at, at + 2));
        at += 2;
      }, 1000);
      res.on("close", () => clearInterval(timer));
      return;
    }
    case "disconnect":
      head(data.length);
      res.write(data.subarray(0, Math.min(1024, data.length)), () =>
        res.socket?.destroy(),
      );
      return;
    default:
      head(data.length);
      res.end(data);
  }
}

/**
 * Starts the server. `program`: a build of this program to publish with
 * `version` (default: the built version's next patch); without it a
 * release of `releaseBytes` made-up bytes is published.
 */
export async function startRelease({
  host = "127.0.0.1",
  port = 0,
  program = null,
  version = null,
  releaseBytes = 1024 * 1024,
  notes = "Faster drive response.\nNew stand-by checks.",
} = {}) {
  const current = builtVersion();
  const offered = version ?? nextVersion(current);
  const release = program
    ? reversionedProgram(program, current, offered)
    : madeUpBytes(releaseBytes, `release ${offered}`);
  const key = makeKey();
  const otherKey = makeKey();
  const signatures = {
    good: signatureText(key, release, { version: offered }),
    legacy: signatureText(key, release, { version: offered, legacy: true }),
    otherKey: signatureText(otherKey, release, { version: offered }),
  };
  signatures.badSignature = flipSignatureBit(signatures.good);

  const packageVersion = offered;
  const packageFile = `quorvane-${packageVersion}-1-x86_64.pkg.tar.zst`;
  const packageData = madeUpBytes(PACKAGE_BYTES, `package ${packageVersion}`);
  const releasePath = `/releases/quorvane-v${offered}/linux/quorvane`;
  const packagePath = `/releases/quorvane-v${packageVersion}/arch/${packageFile}`;

  const controls = createControls();
  const live = { trickling: 0 };
  // Manifest answers held back by the "stall" mode, until `endStalls`.
  const stalled = new Set();
  let origin = "";

  const manifest = () => {
    const s = controls.state;
    return {
      version: s.manifestVersion ?? offered,
      notes,
      pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
      platforms: {
        [platformTarget]: {
          url: `${origin}${releasePath}`,
          signature: signatures[s.signature],
        },
      },
    };
  };

  const feed = () => {
    const s = controls.state;
    const v = s.feedVersion ?? packageVersion;
    const file = `quorvane-${v}-1-x86_64.pkg.tar.zst`;
    return {
      version: v,
      architecture: "x86_64",
      filename: file,
      url: `${origin}/releases/quorvane-v${v}/arch/${file}`,
      sha256: s.feedSha256 ?? sha256(packageData),
      bytes: s.feedBytes ?? packageData.length,
    };
  };

  // The manifest text as the mode says: "nested" adds a member of
  // `manifestNesting` arrays inside one another.
  const manifestText = () => {
    const s = controls.state;
    const text = JSON.stringify(manifest());
    if (s.manifestBody !== "nested") return text;
    const depth = s.manifestNesting;
    return `${text.slice(0, -1)},"extra":${"[".repeat(depth)}${"]".repeat(depth)}}`;
  };

  const json = (res, status, body) => {
    const text = JSON.stringify(body);
    res.writeHead(status, {
      "Content-Type": "application/json",
      "Cache-Control": "no-store",
    });
    res.end(text);
  };

  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://release.invalid");
    controls.requests.push(url.pathname);
    const s = controls.state;
    if (req.method !== "GET") {
      json(res, 405, { error: "only GET" });
    } else if (url.pathname === "/latest-linux.json") {
      if (s.manifestStatus !== 200)
        json(res, s.manifestStatus, { error: "unavailable" });
      else if (s.manifestBody === "stall") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.flushHeaders();
        stalled.add(res);
        res.once("close", () => stalled.delete(res));
      } else {
        res.writeHead(200, {
          "Content-Type": "application/json",
          "Cache-Control": "no-store",
        });
        res.end(manifestText());
      }
    } else if (url.pathname === "/latest-arch.json") {
      if (s.feedStatus !== 200)
        json(res, s.feedStatus, { error: "unavailable" });
      else json(res, 200, feed());
    } else if (url.pathname === releasePath) {
      sendBody(res, release, s.releaseBody, live);
    } else if (url.pathname === packagePath) {
      sendBody(res, packageData, s.packageBody, live);
    } else {
      json(res, 404, { error: "not found" });
    }
  });
  const listening = await listen(server, { host, port });
  origin = listening.origin;

  return {
    origin,
    controls,
    /** What the program must trust: the base64 of the public key file. */
    publicKey: publicKeyText(key),
    offeredVersion: offered,
    release,
    packageData,
    packageFile,
    /** Cuts the connections of the manifest answers held back so far. */
    endStalls() {
      for (const res of stalled) res.socket?.destroy();
    },
    /** Trickling downloads whose client has not left yet. */
    get trickling() {
      return live.trickling;
    },
    stop: listening.stop,
  };
}
