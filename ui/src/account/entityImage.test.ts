// @vitest-environment node
import { describe, expect, it } from "vitest";
import { TormvaleApiError } from "../foundation/apiError";
import { deployment } from "../foundation/deployment";
import { isImageStoreAddress, parseEntityImage } from "./entityImage";

const domain = "images.maker.test";
const expiresAt = "2026-03-01T12:00:00.000Z";

describe("isImageStoreAddress", () => {
  it.each([
    ["a host under the store's domain", "https://bucket.images.maker.test/a.jpg?X-Sig=1"],
    ["a host several levels under it", "https://eu.bucket.images.maker.test/a.jpg"],
    ["a host written in capitals", "https://BUCKET.Images.Maker.Test/a.jpg"],
    ["an explicit default port", "https://bucket.images.maker.test:443/a.jpg"],
  ])("accepts %s", (_, url) => {
    expect(isImageStoreAddress(url, domain)).toBe(true);
  });

  it.each([
    ["the store's domain itself", "https://images.maker.test/a.jpg"],
    ["the store's domain in capitals", "https://Images.Maker.Test/a.jpg"],
    ["plain http", "http://bucket.images.maker.test/a.jpg"],
    ["another scheme", "ftp://bucket.images.maker.test/a.jpg"],
    ["a host that merely ends in the same letters", "https://evilimages.maker.test/a.jpg"],
    ["a host that contains the domain first", "https://images.maker.test.evil.test/a.jpg"],
    ["the domain in the fragment", "https://evil.test#.images.maker.test/"],
    ["the domain in the query", "https://evil.test?.images.maker.test/"],
    ["the domain after a backslash", "https://evil.test\\.images.maker.test/"],
    ["the domain as user information", "https://bucket.images.maker.test@evil.test/a.jpg"],
    ["user information in front of a store host", "https://user:pw@bucket.images.maker.test/a.jpg"],
    ["another port", "https://bucket.images.maker.test:8443/a.jpg"],
    ["a relative address", "/robots/a.jpg"],
    ["no address at all", "not a url"],
  ])("refuses %s", (_, url) => {
    expect(isImageStoreAddress(url, domain)).toBe(false);
  });

  it("refuses everything when no store domain is configured", () => {
    expect(isImageStoreAddress("https://a.test/", "")).toBe(false);
  });
});

describe("parseEntityImage", () => {
  const url = "https://bucket.images.maker.test/robots/tsd-9651.jpg";

  it("takes a valid picture as it is", () => {
    expect(parseEntityImage({ url, expiresAt }, domain)).toEqual({ url, expiresAt });
  });

  it("reads null as no picture", () => {
    expect(parseEntityImage(null, domain)).toBeNull();
  });

  it("uses the configured store domain by default", () => {
    const stored = `https://bucket.${deployment.imageStorage}/robots/a.jpg`;
    expect(parseEntityImage({ url: stored, expiresAt })).toEqual({ url: stored, expiresAt });
  });

  it.each([
    ["a missing value", undefined],
    ["a text", url],
    ["a list", [url, expiresAt]],
    ["a missing url", { expiresAt }],
    ["a missing expiry", { url }],
    ["another key beside the two", { url, expiresAt, width: 64 }],
    ["a url that is no text", { url: 5, expiresAt }],
    ["an expiry that is no text", { url, expiresAt: 1767225600000 }],
    ["an expiry that is no date", { url, expiresAt: "soon" }],
    ["an expiry without a zone", { url, expiresAt: "2026-03-01T12:00:00" }],
    ["an address outside the store", { url: "https://evil.test/a.jpg", expiresAt }],
    ["an address over http", { url: url.replace("https", "http"), expiresAt }],
  ])("fails the answer on %s", (_, value) => {
    let thrown: unknown;
    try {
      parseEntityImage(value, domain);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(TormvaleApiError);
    expect(thrown).toMatchObject({ message: "Invalid entity image.", status: 502 });
  });
});
