import { inShell } from "../bridge";
import { deployment } from "./deployment";

/** Origin of the core web service; every core path is this, "/v1" and the call's path. */
export const coreApiBase: string = deployment.core;

type PluginFetch = (url: string, init?: RequestInit) => Promise<Response>;

// The shell's HTTP plug-in module, loaded on first use inside the shell and
// shared by the calls made while it loads. A failed load is forgotten so the
// next call tries again.
let pluginFetch: Promise<PluginFetch> | null = null;
// The fallback is reported once per page life, not once per request.
let fallbackReported = false;

async function loadPluginFetch(): Promise<PluginFetch> {
  const module: unknown = await import("../bridge/http");
  const send =
    typeof module === "object" && module !== null
      ? (module as { fetch?: unknown }).fetch
      : undefined;
  if (typeof send !== "function") {
    throw new Error("The shell's HTTP plug-in module offers no fetch function");
  }
  return send as PluginFetch;
}

/**
 * Sends a request to a web service, with the arguments and result of the
 * standard fetch. Inside the shell the shell's native HTTP client makes it,
 * limited to the shell's allowlist; outside it, or when the plug-in cannot be
 * loaded, the web view's fetch does. An HTTP error status resolves like any
 * answer; the promise rejects only when no answer came (refused by the
 * allowlist, network failure, cancelled), and such a rejection from the
 * plug-in is never retried through the web view, which would bypass the
 * allowlist.
 */
export async function apiFetch(url: string, init?: RequestInit): Promise<Response> {
  if (!inShell()) return globalThis.fetch(url, init);
  const loading = (pluginFetch ??= loadPluginFetch());
  let send: PluginFetch;
  try {
    send = await loading;
  } catch (error) {
    // Only forget our own load: a newer one may already be under way.
    if (pluginFetch === loading) pluginFetch = null;
    if (!fallbackReported) {
      fallbackReported = true;
      console.warn(
        "The shell's HTTP plug-in is unavailable; using the web view's fetch instead.",
        error,
      );
    }
    return globalThis.fetch(url, init);
  }
  return send(url, init);
}
