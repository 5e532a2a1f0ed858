import { describe, expect, it } from "vitest";
import { TormvaleApiError } from "../foundation/apiError";
import { fetchMarquelleCatalog, validateCatalogItem } from "./catalog";
import { makeArtworks } from "./testFixtures";

const rev = (c: string) => c.repeat(64);
const items = makeArtworks(5, { seed: 21 });

type Page = {
  status?: number;
  revision?: string;
  items?: unknown[];
  nextCursor?: string | null;
  body?: unknown;
};

/** A fetcher that answers the pages in turn and notes each URL asked for. */
function service(pages: Page[]) {
  const urls: string[] = [];
  let i = 0;
  const fetcher = (url: string) => {
    urls.push(url);
    const page = pages[Math.min(i, pages.length - 1)]!;
    i += 1;
    const body = page.body ?? {
      success: true,
      data: {
        revision: page.revision ?? rev("a"),
        items: page.items ?? [],
        nextCursor: page.nextCursor ?? null,
      },
    };
    return Promise.resolve(new Response(JSON.stringify(body), { status: page.status ?? 200 }));
  };
  return { fetcher, urls };
}

async function failure(pages: Page[]) {
  const { fetcher } = service(pages);
  try {
    await fetchMarquelleCatalog(new AbortController().signal, fetcher);
  } catch (error) {
    expect(error).toBeInstanceOf(TormvaleApiError);
    return {
      message: (error as TormvaleApiError).message,
      status: (error as TormvaleApiError).status,
    };
  }
  throw new Error("the download succeeded");
}

describe("fetchMarquelleCatalog", () => {
  it("reads every page by cursor and keeps page order", async () => {
    const { fetcher, urls } = service([
      { items: items.slice(0, 2), nextCursor: "next_1" },
      { items: items.slice(2), nextCursor: null },
    ]);
    const catalog = await fetchMarquelleCatalog(new AbortController().signal, fetcher);
    expect(catalog.revision).toBe(rev("a"));
    expect(catalog.items.map((item) => item.id)).toEqual(items.map((item) => item.id));
    expect(catalog.items[0]!.pixels).toBeInstanceOf(Uint8Array);
    expect(urls.map((url) => new URL(url).search)).toEqual([
      "?limit=100",
      "?limit=100&cursor=next_1",
    ]);
  });

  it("starts again from the first page when the revision changes, and gives up after three", async () => {
    const changing = [
      { items: items.slice(0, 1), nextCursor: "c1", revision: rev("a") },
      { items: items.slice(1, 2), nextCursor: null, revision: rev("b") },
    ];
    const { fetcher, urls } = service([
      ...changing,
      { items, nextCursor: null, revision: rev("b") },
    ]);
    const catalog = await fetchMarquelleCatalog(new AbortController().signal, fetcher);
    expect(catalog.revision).toBe(rev("b"));
    expect(urls).toHaveLength(3);
    expect(await failure([...changing, ...changing, ...changing])).toEqual({
      message: "Marquelle catalog changed repeatedly.",
      status: 409,
    });
    expect(await failure([{ status: 409 }])).toEqual({
      message: "Marquelle catalog changed repeatedly.",
      status: 409,
    });
  });

  const invalid = { message: "Invalid Marquelle catalog.", status: 502 };
  const upper = { ...items[1]!, id: items[0]!.id.toUpperCase() };
  const hundred = Array.from({ length: 100 }, (_, i) => ({
    ...items[0]!,
    id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
  }));
  it.each<[string, Page[], { message: string; status: number }]>([
    [
      "a cursor repeated from an earlier page",
      [
        { items: hundred.slice(0, 50), nextCursor: "c1" },
        { items: hundred.slice(50), nextCursor: "c1" },
      ],
      invalid,
    ],
    [
      "a duplicate id across pages",
      [{ items: items.slice(0, 1), nextCursor: "c1" }, { items: items.slice(0, 1) }],
      invalid,
    ],
    ["a duplicate id in other letter case", [{ items: [items[0]!, upper] }], invalid],
    [
      "a lower-case palette colour",
      [{ items: [{ ...items[0]!, palette: ["#aabbcc", "#000000"] }] }],
      invalid,
    ],
    [
      "17 palette colours",
      [{ items: [{ ...items[0]!, palette: Array(17).fill("#000000") }] }],
      invalid,
    ],
    [
      "a pixel equal to the palette's length",
      [{ items: [{ ...items[0]!, pixels: [...items[0]!.pixels.slice(1), 3] }] }],
      invalid,
    ],
    ["a cursor on an empty page", [{ items: [], nextCursor: "c1" }], invalid],
    ["a malformed cursor", [{ items: items.slice(0, 1), nextCursor: "a/b" }], invalid],
    ["an answer without success", [{ body: { success: false, data: {} } }], invalid],
    [
      "4,097 items in all",
      [
        ...Array.from({ length: 40 }, (_, p) => ({
          items: hundred.map((item, i) => ({
            ...item,
            id: `00000000-0000-4000-8${String(p).padStart(3, "0")}-${String(i).padStart(12, "0")}`,
          })),
          nextCursor: `c${p}`,
        })),
        {
          items: hundred.slice(0, 97).map((item, i) => ({
            ...item,
            id: `00000000-0000-4000-9000-${String(i).padStart(12, "0")}`,
          })),
        },
      ],
      { message: "Marquelle catalog capacity exceeded.", status: 413 },
    ],
    [
      "a server error",
      [{ status: 503 }],
      { message: "Marquelle catalog request failed.", status: 503 },
    ],
  ])(
    "fails on %s",
    async (_name, pages, expected) => {
      expect(await failure(pages)).toEqual(expected);
    },
    // The full catalogue validates 4,097 artworks of 4,096 cells.
    60_000,
  );

  it("stops at once when aborted", async () => {
    const abort = new AbortController();
    abort.abort();
    const { fetcher, urls } = service([{ items }]);
    await expect(fetchMarquelleCatalog(abort.signal, fetcher)).rejects.toThrow();
    expect(urls).toEqual([]);
  });
});

describe("validateCatalogItem", () => {
  it("keeps the id lower-cased and the palette as a copy", () => {
    const raw = { ...items[0]!, id: items[0]!.id.toUpperCase() };
    const item = validateCatalogItem(raw)!;
    expect(item.id).toBe(items[0]!.id);
    expect(item.palette).not.toBe(raw.palette);
  });

  it.each([
    ["an array", [1, 2]],
    ["a version in upper case", { ...items[0]!, version: "A".repeat(64) }],
    ["a fractional pixel", { ...items[0]!, pixels: [0.5, ...items[0]!.pixels.slice(1)] }],
    ["4,095 pixels", { ...items[0]!, pixels: items[0]!.pixels.slice(1) }],
  ])("refuses %s", (_name, raw) => {
    expect(validateCatalogItem(raw)).toBeNull();
  });
});
