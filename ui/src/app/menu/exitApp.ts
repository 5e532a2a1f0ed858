import { invoke } from "../../bridge";

/**
 * Ends the program. Inside the shell its own exit command ends the process
 * (exit code 0). Should that fail, the window is asked to destroy itself,
 * which the shell's grants refuse for the main window, and last the web
 * view's own window close is tried (which is what ends a plain browser tab
 * that a script opened). No failure reaches the caller: when every way fails
 * the page simply stays open.
 */
export async function exitApp(): Promise<void> {
  try {
    await invoke("exit_app");
    return;
  } catch {
    // Fall through to the window's own ways out.
  }
  try {
    await invoke("plugin:window|destroy", { label: "main" });
    return;
  } catch {
    // Refused by the grants, or not in the shell.
  }
  try {
    window.close();
  } catch {
    // Nothing is left to try; the page stays open.
  }
}
