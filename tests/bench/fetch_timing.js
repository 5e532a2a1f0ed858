// Times fetching `path` (relative to the page) through the page's own loader,
// `rounds` rounds of `perRound` fetches each, and returns the mean time of one
// fetch in each round. Rounds of several fetches are timed as a whole because
// the engine coarsens performance.now() to about a millisecond, which is the
// size of one fetch. "no-store" keeps the memory cache out of every fetch.
const url = new URL(path, document.baseURI).href;
let bytes = 0;
const perFetch = [];
for (let round = 0; round < rounds; round++) {
  const start = performance.now();
  for (let i = 0; i < perRound; i++) {
    const response = await fetch(url, { cache: "no-store" });
    bytes = (await response.arrayBuffer()).byteLength;
  }
  perFetch.push((performance.now() - start) / perRound);
}
if (bytes === 0) throw new Error(`${url} came back empty`);
return { url, bytes, perFetch };
