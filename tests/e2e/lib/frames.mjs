// Counting the pictures a video element presents, for page.evaluate.

/**
 * Page function: resolves once the video element (`selector`, or the media
 * bench's element when null) has presented `count` frames whose media time
 * moved on, counted by requestVideoFrameCallback, or after `timeoutMs` with
 * what it saw by then. It waits for a number of frames rather than counting
 * them in a fixed time, so a loaded machine that presents them more slowly
 * still shows whether the picture plays.
 */
export const presentFrames = ({ selector, count, timeoutMs }) =>
  new Promise((resolve) => {
    const video = selector ? document.querySelector(selector) : window.mediaBench.video;
    const started = performance.now();
    let frames = 0;
    let lastMediaTime = -1;
    let advancing = 0;
    const done = () => resolve({ frames, advancing, ms: Math.round(performance.now() - started) });
    const timer = setTimeout(done, timeoutMs);
    const seen = (_now, metadata) => {
      frames += 1;
      if (metadata.mediaTime > lastMediaTime) advancing += 1;
      lastMediaTime = metadata.mediaTime;
      if (advancing >= count) {
        clearTimeout(timer);
        done();
      } else {
        video.requestVideoFrameCallback(seen);
      }
    };
    video.requestVideoFrameCallback(seen);
  });
