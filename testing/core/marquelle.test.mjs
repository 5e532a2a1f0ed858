import assert from "node:assert/strict";
import { after, before, beforeEach, describe, test } from "node:test";

import { makeArtworks } from "../lib/badges.mjs";
import { startCore } from "./index.mjs";

describe("core stand-in: badge catalogue", () => {
  let core;
  const page = async (query) => {
    const response = await fetch(`${core.origin}/v1/marquelle/catalog?${query}`);
    return { status: response.status, body: await response.json() };
  };

  before(async () => {
    core = await startCore({ port: 0 });
  });
  after(async () => {
    await core?.stop();
  });
  beforeEach(() => core.controls.reset());

  test("serves the generated badges in pages under one revision", async () => {
    core.state.marquelleCatalog.setCount(5);
    const first = await page("limit=2");
    assert.equal(first.status, 200);
    assert.match(first.body.data.revision, /^[0-9a-f]{64}$/);
    assert.equal(first.body.data.items.length, 2);
    const ids = first.body.data.items.map((item) => item.id);
    let cursor = first.body.data.nextCursor;
    while (cursor !== null) {
      const next = await page(`limit=2&cursor=${cursor}`);
      assert.equal(next.body.data.revision, first.body.data.revision);
      ids.push(...next.body.data.items.map((item) => item.id));
      cursor = next.body.data.nextCursor;
    }
    assert.deepEqual(
      ids,
      core.state.marquelleCatalog.items.map((item) => item.id),
    );
    for (const item of core.state.marquelleCatalog.items) {
      assert.ok(item.palette.every((colour) => /^#[0-9A-F]{6}$/.test(colour)));
      assert.equal(item.pixels.length, 4096);
    }
  });

  test("is not taken for a badge id", async () => {
    const { status, body } = await page("limit=100");
    assert.equal(status, 200);
    assert.equal(body.data.items.length, 3);
    assert.equal(body.data.nextCursor, null);
  });

  test("answers every page under a new revision while told to", async () => {
    core.state.marquelleCatalog.setItems(makeArtworks(3, { seed: 2 }));
    core.state.marquelleCatalog.changeOnEveryPage();
    const a = await page("limit=1");
    const b = await page("limit=1&cursor=o1");
    assert.notEqual(a.body.data.revision, b.body.data.revision);
  });

  test("refuses a bad limit or cursor", async () => {
    for (const query of ["limit=0", "limit=101", "limit=x", "cursor=zz", "cursor=o99"]) {
      assert.equal((await page(query)).status, 400, query);
    }
  });
});
