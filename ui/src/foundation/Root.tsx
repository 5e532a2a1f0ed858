import { useEffect } from "react";
import { inShell } from "../bridge";

/** The page's root for now: the name, and where the page is running. */
export function Root() {
  const shell = inShell();

  useEffect(() => {
    // Tests and the shell wait for this mark to know the page has rendered.
    document.documentElement.dataset.booted = "1";
  }, []);

  return (
    <main>
      <h1>QUORVANE</h1>
      <p data-testid="shell-state">
        {shell ? "Running in the Quorvane shell" : "Not running in the Quorvane shell"}
      </p>
    </main>
  );
}
