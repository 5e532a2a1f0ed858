import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { AuthSessionController, type AuthSessionOptions } from "./authSessionController";
import { sessionView } from "./sessionView";
import type { AuthSession } from "./types";

/**
 * The operator's session. Mount it once, in the application root: each
 * mount listens for sign-in callbacks of its own. The options are read on
 * the first render only.
 */
export function useAuthSession(options?: AuthSessionOptions): AuthSession {
  const [controller] = useState(() => new AuthSessionController(options));
  const snapshot = useSyncExternalStore(controller.subscribe, controller.snapshot);
  useEffect(() => controller.attach(), [controller]);
  return useMemo(() => sessionView(snapshot, controller), [snapshot, controller]);
}
