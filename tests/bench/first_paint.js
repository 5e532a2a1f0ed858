// Returns the wall-clock time (milliseconds since the epoch) at which the page
// first painted content, from the engine's own paint timing entry. The entry is
// buffered, so the answer is the same however late the question is asked, and
// both windows of the benchmark are measured by this one definition.
const entry = await new Promise((resolve, reject) => {
  const observer = new PerformanceObserver((list) => {
    const found = list.getEntriesByName("first-contentful-paint")[0];
    if (found) {
      observer.disconnect();
      resolve(found);
    }
  });
  observer.observe({ type: "paint", buffered: true });
  // A page that never paints content must fail the run rather than hang it.
  setTimeout(() => reject(new Error("no first-contentful-paint within 30 s")), 30000);
});
return performance.timeOrigin + entry.startTime;
