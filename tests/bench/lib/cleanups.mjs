// What a bench has started, ended in reverse order when it finishes or is
// interrupted (Ctrl-C, or a time-out's SIGTERM), so that no stand-in,
// browser or program outlives it.

/** `cleanups` takes functions to run at the end; `cleanUp` runs them, newest first. */
export function cleanupStack() {
  const cleanups = [];
  const cleanUp = async () => {
    while (cleanups.length > 0) {
      try {
        await cleanups.pop()();
      } catch (error) {
        console.error(`clean-up: ${error.message}`);
      }
    }
  };
  let interrupted = false;
  const onSignal = () => {
    if (interrupted) return;
    interrupted = true;
    cleanUp().finally(() => process.exit(130));
  };
  process.on("SIGINT", onSignal);
  process.on("SIGTERM", onSignal);
  return { cleanups, cleanUp };
}
