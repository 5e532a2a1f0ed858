import { inShell, invoke, listen, type Unlisten } from "../bridge";
import { serverClock } from "../foundation/serverClock";
import { takeAddressToken } from "./addressToken";
import { judgeAuthCallback } from "./authCallback";
import { recordAuthDiagnostic } from "./diagnostics";
import { noSessionData } from "./sessionData";
import {
  loadSessionToken,
  removeSessionToken,
  storeSessionToken,
  writeLogoutStamp,
} from "./sessionStore";
import { clearSignInAttempt, createSignInAttempt, readSignInAttempt } from "./signInAttempt";
import { forgetAuthWindowSession, openSignInPage } from "./signInPage";
import { tokenSubject } from "./tokenClaims";
import type { SessionDataPatch, SessionDataSource, SessionSnapshot, SignInAttempt } from "./types";

/**
 * How long a started sign-in blocks another one. Long enough to absorb a
 * double click on the sign-in control while the sign-in window or browser
 * is still coming up; short enough that an operator who closed the window
 * can try again at once.
 */
export const launchLockMs = 3_000;

export interface AuthSessionOptions {
  /** Where the profile and roster come from; by default nowhere. */
  data?: SessionDataSource;
  /** Server time in milliseconds since the epoch; by default the page-wide server clock. */
  now?: () => number;
}

const noRobots = Object.freeze([]);

function forEachUrl(urls: unknown, handle: (url: unknown) => void): void {
  if (Array.isArray(urls)) for (const url of urls as unknown[]) handle(url);
}

/**
 * The operator's session, apart from React: the token and the account data
 * shown with it, the pending sign-in attempt, the intake of sign-in
 * callbacks from the shell, and the start and end of profile and roster
 * loads. The token itself is never logged nor sent anywhere but storage
 * and the data source.
 */
export class AuthSessionController {
  private current: SessionSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly data: SessionDataSource;
  private readonly now: () => number;
  // The last token adopted; null after a sign-out.
  private currentToken: string | null;
  private pending: SignInAttempt | null;
  private launchLocked = false;
  private lockTimer: ReturnType<typeof setTimeout> | null = null;
  // Every load carries the generation it started in; a load whose number
  // is no longer current changes nothing.
  private generation = 0;
  private loadAbort: AbortController | null = null;

  constructor(options: AuthSessionOptions = {}) {
    this.data = options.data ?? noSessionData;
    this.now = options.now ?? serverClock.now;
    const token = takeAddressToken() ?? loadSessionToken();
    this.currentToken = token;
    this.pending = readSignInAttempt();
    const signedIn = tokenSubject(token) !== null;
    this.current = {
      token,
      profile: token !== null && signedIn ? this.data.cachedProfile(token) : null,
      robots: token !== null && signedIn ? this.data.cachedRobots(token) : noRobots,
      // A token without a subject is never loaded for, so its roster is as
      // loaded as it will ever be.
      robotsLoaded: !signedIn,
      endedByService: false,
    };
  }

  readonly snapshot = (): SessionSnapshot => this.current;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /**
   * Starts the session's work: the load for the current token and, inside
   * the shell, the intake of callbacks from the sign-in window and from deep
   * links. Returns the function that stops all of it; after that no
   * callback is heard, even one whose delivery was already under way.
   */
  attach(): () => void {
    let active = true;
    const stops: Unlisten[] = [];
    if (this.current.token !== null) this.startLoad(this.current.token);

    if (inShell()) {
      const intake = (payload: unknown) => {
        if (active) this.takeCallback(payload);
      };
      try {
        stops.push(listen<unknown>("auth-window-callback", intake));
      } catch (error) {
        console.warn("Unable to listen to the Tormvale Auth window.", error);
      }
      const deepLinkFailed = (error: unknown) => {
        if (!active) return;
        recordAuthDiagnostic("deep_link_listener_failed");
        console.warn("Unable to initialise the shell's deep-link listener.", error);
      };
      try {
        stops.push(listen<unknown>("deep-link://new-url", (urls) => forEachUrl(urls, intake)));
        recordAuthDiagnostic("deep_link_listener_ready");
        invoke<unknown>("plugin:deep-link|get_current").then(
          (urls) => forEachUrl(urls, intake),
          deepLinkFailed,
        );
      } catch (error) {
        deepLinkFailed(error);
      }
    }

    return () => {
      active = false;
      for (const stop of stops) stop();
      this.stopLoad();
      this.releaseLaunchLock();
    };
  }

  /** Signs out when signed in, else starts a sign-in. */
  readonly toggleAuthentication = async (): Promise<void> => {
    if (tokenSubject(this.current.token) !== null) {
      this.clearSession(false);
      forgetAuthWindowSession();
      return;
    }
    if (this.launchLocked) return;
    this.launchLocked = true;
    const attempt = createSignInAttempt();
    this.pending = attempt;
    try {
      await openSignInPage(attempt);
    } catch (error) {
      recordAuthDiagnostic("browser_launch_failed");
      if (this.pending === attempt) {
        this.pending = null;
        clearSignInAttempt();
      }
      throw error;
    } finally {
      this.armLockRelease();
    }
  };

  /** Ends the session if that token is still the current one. */
  readonly rejectSession = (token: string): void => {
    if (this.currentToken !== null && token === this.currentToken) this.clearSession(true);
  };

  /** Tests one callback from the sign-in window or a deep link, and signs in with it when it passes. */
  private takeCallback(payload: unknown): void {
    recordAuthDiagnostic("callback_received");
    const verdict = judgeAuthCallback(payload, this.pending);
    recordAuthDiagnostic(verdict.event);
    if (verdict.event === "callback_accepted") this.acceptSessionToken(verdict.token);
  }

  private acceptSessionToken(text: string): void {
    const token = text.trim();
    if (token === "") return;
    const subject = tokenSubject(token);
    if (subject === null) {
      console.warn("Ignored an invalid Tormvale authentication callback.");
      return;
    }
    const previous = tokenSubject(this.currentToken);
    // Another account's profile and roster must never be shown under this one.
    if (previous !== null && previous !== subject) this.data.clearCaches();
    this.stopLoad();
    this.currentToken = token;
    this.pending = null;
    clearSignInAttempt();
    writeLogoutStamp(0);
    this.releaseLaunchLock();
    storeSessionToken(token);
    this.publish({
      token,
      profile: this.data.cachedProfile(token),
      robots: this.data.cachedRobots(token),
      robotsLoaded: false,
      endedByService: false,
    });
    // A fresh load even when the token text is unchanged: the operator has
    // just signed in again and expects current data.
    this.startLoad(token);
  }

  /**
   * The one way a session ends: sign-out, or the service rejecting the token
   * (`byService`), which the menu then reports.
   */
  private clearSession(byService: boolean): void {
    recordAuthDiagnostic("session_cleared");
    writeLogoutStamp(Math.floor(this.now() / 1000));
    this.pending = null;
    clearSignInAttempt();
    this.stopLoad();
    this.currentToken = null;
    this.releaseLaunchLock();
    removeSessionToken();
    this.data.clearCaches();
    this.publish({
      token: null,
      profile: null,
      robots: noRobots,
      robotsLoaded: true,
      endedByService: byService,
    });
  }

  private startLoad(token: string): void {
    if (tokenSubject(token) === null) return;
    const generation = ++this.generation;
    const abort = new AbortController();
    this.loadAbort = abort;
    const isCurrent = () => this.generation === generation && !abort.signal.aborted;
    this.data.load({
      token,
      signal: abort.signal,
      isCurrent,
      update: (patch: SessionDataPatch) => {
        if (isCurrent()) this.publish({ ...this.current, ...patch });
      },
      reject: () => {
        if (isCurrent()) this.clearSession(true);
      },
    });
  }

  private stopLoad(): void {
    this.generation++;
    this.loadAbort?.abort();
    this.loadAbort = null;
  }

  private armLockRelease(): void {
    if (this.lockTimer !== null) clearTimeout(this.lockTimer);
    this.lockTimer = setTimeout(() => {
      this.lockTimer = null;
      this.launchLocked = false;
    }, launchLockMs);
  }

  private releaseLaunchLock(): void {
    this.launchLocked = false;
    if (this.lockTimer !== null) clearTimeout(this.lockTimer);
    this.lockTimer = null;
  }

  private publish(next: SessionSnapshot): void {
    this.current = next;
    for (const listener of this.listeners) listener();
  }
}
