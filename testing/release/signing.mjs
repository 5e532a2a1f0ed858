// Minisign keys and signatures for the stand-in release server, made with
// Node's own Ed25519 and BLAKE2b when the server starts; no key is ever
// stored. The program checks them with libsodium, so these are the formats
// a real release server publishes.

import {
  createHash,
  generateKeyPairSync,
  randomBytes,
  sign,
} from "node:crypto";

/** A fresh key: its id, the private key object and the raw public key. */
export function makeKey() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  return { id: randomBytes(8), privateKey, raw };
}

/** The base64 of the key's public key file: what the program is given. */
export function publicKeyText(key) {
  const line = Buffer.concat([Buffer.from("Ed"), key.id, key.raw]).toString(
    "base64",
  );
  return Buffer.from(
    `untrusted comment: stand-in release key\n${line}\n`,
  ).toString("base64");
}

/**
 * The base64 of a signature file for `data` (a Buffer) of release `version`:
 * the prehashed form by default, the legacy form that signs the bytes
 * themselves on request. The trusted comment, which the key signs along
 * with the file, carries the version as a "version:" field, so that the
 * program can refuse a manifest that offers this file as another version.
 */
export function signatureText(key, data, { version, legacy = false } = {}) {
  if (typeof version !== "string" || version === "") {
    throw new Error("a release signature needs the release's version");
  }
  const message = legacy
    ? data
    : createHash("blake2b512").update(data).digest();
  const sig = sign(null, message, key.privateKey);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:quorvane\tversion:${version}`;
  const global = sign(
    null,
    Buffer.concat([sig, Buffer.from(trusted)]),
    key.privateKey,
  );
  const line = Buffer.concat([
    Buffer.from(legacy ? "Ed" : "ED"),
    key.id,
    sig,
  ]).toString("base64");
  const file =
    `untrusted comment: signature from the stand-in release key\n${line}\n` +
    `trusted comment: ${trusted}\n${global.toString("base64")}\n`;
  return Buffer.from(file).toString("base64");
}

/** The signature text with one bit of the signature itself flipped. */
export function flipSignatureBit(text) {
  const lines = Buffer.from(text, "base64").toString("utf8").split("\n");
  const raw = Buffer.from(lines[1], "base64");
  raw[20] ^= 1;
  lines[1] = raw.toString("base64");
  return Buffer.from(lines.join("\n")).toString("base64");
}
