// The stand-in release server: the manifest names a release whose signature
// verifies with the published key (checked here the way the program checks
// it), the feed names its package, and the failure controls misbehave as
// they say.

import assert from "node:assert/strict";
import { createHash, createPublicKey, verify } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";

import { builtVersion, nextVersion } from "./build.mjs";
import { platformTarget, startRelease } from "./index.mjs";

// The bytes of `url`'s body that arrive within `ms`, then the request ends.
function bodyWithin(url, ms) {
  return new Promise((resolve, reject) => {
    const req = request(url, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      setTimeout(() => {
        req.destroy();
        resolve(Buffer.concat(chunks));
      }, ms);
    });
    req.on("error", (error) => {
      if (!req.destroyed) reject(error);
    });
    req.end();
  });
}

// The trusted comment of a signature as the manifest carries it.
const trustedComment = (signatureB64) =>
  Buffer.from(signatureB64, "base64")
    .toString()
    .split("\n")[2]
    .slice("trusted comment: ".length);

function get(url) {
  return new Promise((resolve, reject) => {
    const req = request(url, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () =>
        resolve({
          status: res.statusCode,
          body: Buffer.concat(chunks),
          complete: res.complete,
        }),
      );
      res.on("error", () =>
        resolve({
          status: res.statusCode,
          body: Buffer.concat(chunks),
          complete: false,
        }),
      );
      res.on("aborted", () =>
        resolve({
          status: res.statusCode,
          body: Buffer.concat(chunks),
          complete: false,
        }),
      );
    });
    req.setTimeout(1500, () => req.destroy(new Error("timed out")));
    req.on("error", reject);
    req.end();
  });
}

// The minisign check, as the program's updater makes it.
function verifies(publicKeyB64, signatureB64, data) {
  const keyLine = Buffer.from(publicKeyB64, "base64").toString().split("\n")[1];
  const key = Buffer.from(keyLine, "base64");
  const lines = Buffer.from(signatureB64, "base64").toString().split("\n");
  const sig = Buffer.from(lines[1], "base64");
  if (!sig.subarray(2, 10).equals(key.subarray(2, 10))) return false;
  const pub = createPublicKey({
    key: {
      kty: "OKP",
      crv: "Ed25519",
      x: key.subarray(10).toString("base64url"),
    },
    format: "jwk",
  });
  const prehashed = sig.subarray(0, 2).toString() === "ED";
  const message = prehashed
    ? createHash("blake2b512").update(data).digest()
    : data;
  const comment = lines[2].slice("trusted comment: ".length);
  return (
    verify(null, message, pub, sig.subarray(10)) &&
    verify(
      null,
      Buffer.concat([sig.subarray(10), Buffer.from(comment)]),
      pub,
      Buffer.from(lines[3], "base64"),
    )
  );
}

describe("release stand-in", () => {
  let release;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(tmpdir(), "release-test-"));
    const program = path.join(dir, "program");
    writeFileSync(
      program,
      Buffer.from(`ELF...config {"version":"${builtVersion()}"} ...`),
    );
    release = await startRelease({ port: 0, program });
  });
  after(async () => {
    await release.stop();
    rmSync(dir, { recursive: true, force: true });
  });
  beforeEach(() => release.controls.reset());

  const manifest = async () =>
    JSON.parse((await get(`${release.origin}/latest-linux.json`)).body);

  it("publishes the program re-versioned and signed with its key", async () => {
    const doc = await manifest();
    assert.equal(doc.version, nextVersion(builtVersion()));
    const entry = doc.platforms[platformTarget];
    const file = await get(entry.url);
    assert.ok(file.body.includes(`"version":"${doc.version}"`));
    assert.ok(verifies(release.publicKey, entry.signature, file.body));
    // The signed comment binds the signature to the version.
    assert.deepEqual(
      trustedComment(entry.signature)
        .split("\t")
        .filter((f) => f.startsWith("version:")),
      [`version:${doc.version}`],
    );
  });

  it("signs badly, with another key or in the legacy form on request", async () => {
    const cases = { badSignature: false, otherKey: false, legacy: true };
    for (const [signature, good] of Object.entries(cases)) {
      release.controls.set({ signature });
      const entry = (await manifest()).platforms[platformTarget];
      assert.equal(
        verifies(release.publicKey, entry.signature, release.release),
        good,
        signature,
      );
    }
  });

  it("offers another version on request, still signed as its own", async () => {
    release.controls.set({ manifestVersion: "0.0.1" });
    const doc = await manifest();
    assert.equal(doc.version, "0.0.1");
    assert.match(
      trustedComment(doc.platforms[platformTarget].signature),
      new RegExp(`\tversion:${nextVersion(builtVersion())}$`),
    );
  });

  it("nests the manifest or holds it back on request", async () => {
    release.controls.set({ manifestBody: "nested", manifestNesting: 3 });
    const doc = await manifest();
    assert.deepEqual(doc.extra, [[[]]]);
    assert.equal(doc.version, nextVersion(builtVersion()));
    release.controls.set({ manifestBody: "stall" });
    await assert.rejects(
      get(`${release.origin}/latest-linux.json`),
      /timed out/,
    );
  });

  it("serves the feed's package with its size and digest", async () => {
    const feed = JSON.parse(
      (await get(`${release.origin}/latest-arch.json`)).body,
    );
    assert.equal(
      feed.url,
      `${release.origin}/releases/quorvane-v${feed.version}/arch/${feed.filename}`,
    );
    const file = await get(feed.url);
    assert.equal(file.body.length, feed.bytes);
    assert.equal(
      createHash("sha256").update(file.body).digest("hex"),
      feed.sha256,
    );
  });

  it("misbehaves on the package route as each body mode says", async () => {
    const feed = JSON.parse(
      (await get(`${release.origin}/latest-arch.json`)).body,
    );
    const size = feed.bytes;
    const cases = [
      ["short", (r) => r.body.length === size - 1],
      ["long", (r) => r.body.length === size + 1],
      [
        "otherBytes",
        (r) => r.body.length === size && !r.body.equals(release.packageData),
      ],
      ["disconnect", (r) => r.body.length < size && !r.complete],
      ["notFound", (r) => r.status === 404],
    ];
    for (const [mode, holds] of cases) {
      release.controls.set({ packageBody: mode });
      assert.ok(holds(await get(feed.url)), mode);
    }
    release.controls.set({ packageBody: "stall" });
    await assert.rejects(get(feed.url), /timed out/);
    // A trickle: a few bytes, the file's first ones, over a few seconds.
    release.controls.set({ packageBody: "trickle" });
    const trickled = await bodyWithin(feed.url, 2500);
    assert.ok(
      trickled.length >= 2 && trickled.length <= 8,
      `${trickled.length}`,
    );
    assert.ok(
      release.packageData.subarray(0, trickled.length).equals(trickled),
    );
    // The client left: the trickle stops.
    const deadline = Date.now() + 5000;
    while (release.trickling !== 0 && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(release.trickling, 0);
  });
});
