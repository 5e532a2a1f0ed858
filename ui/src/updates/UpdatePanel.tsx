import { Download, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { fetchRoster } from "../account/roster";
import {
  appVersion,
  checkForUpdate,
  downloadUpdate,
  inShell,
  installUpdate,
  restartProgram,
  type UpdateOffer,
} from "../bridge";
import { isFeedPausedStored } from "../control/controlSettings";
import type { UpdatePanelProps } from "../foundation/settings/UpdatePanel";
import { StandbyGate } from "./standbyGate";
import type { GateState, UpdatePhase } from "./types";
import {
  UpdateTexts,
  applyDownloadEvent,
  failureText,
  isBusy,
  noProgress,
  standbyLine,
  statusLine,
} from "./updateModel";
import "./updates.css";

const CHECK_TIMEOUT_MS = 30_000;
const CONTROL_SETTINGS_PREFIX = "tormvale.tessirodControlSettings.v1.";

const buttonIcon = { size: 14, "aria-hidden": true } as const;

/**
 * Module 04 of the settings screen: the installed version, the self-updater
 * and the stand-by gate in front of every download and installation.
 */
export function UpdatePanel({ authToken, profile }: UpdatePanelProps) {
  const [installedVersion, setInstalledVersion] = useState<string>(() =>
    inShell() ? UpdateTexts.noVersionYet : UpdateTexts.developmentBuild,
  );
  // An installed build checks as soon as the panel mounts.
  const [phase, setPhase] = useState<UpdatePhase>(() => (inShell() ? "checking" : "idle"));
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [errorText, setErrorText] = useState("");
  const [gate, setGate] = useState<GateState>({ kind: "checking" });

  // Cleared on unmount: a download or install that ends after the screen
  // was left must not install or restart the program under another screen.
  const mounted = useRef(false);
  // Runs still under way when the panel goes are invalidated below, so
  // none of them sets the gate afterwards.
  const [standby] = useState(
    () =>
      new StandbyGate(
        { loadRoster: (token) => fetchRoster(token), isStandby: isFeedPausedStored },
        setGate,
      ),
  );

  // Ends the download under way when the panel goes: nobody would see it
  // finish, and a slow one would hold the network and the disk for nothing.
  const leaving = useRef<AbortController | null>(null);

  useEffect(() => {
    mounted.current = true;
    const controller = new AbortController();
    leaving.current = controller;
    return () => {
      mounted.current = false;
      controller.abort();
      standby.invalidate();
    };
  }, [standby]);

  const checkStandby = useCallback(() => standby.check(authToken), [standby, authToken]);

  useEffect(() => {
    void checkStandby();
    const onFocus = () => void checkStandby();
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key.startsWith(CONTROL_SETTINGS_PREFIX)) void checkStandby();
    };
    window.addEventListener("focus", onFocus);
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("storage", onStorage);
      standby.invalidate();
    };
  }, [profile, checkStandby, standby]);

  // The check itself, once the phase says `checking`.
  const finishCheck = useCallback(
    () =>
      checkForUpdate(CHECK_TIMEOUT_MS).then(
        (found) => {
          if (!mounted.current) return;
          setOffer(found);
          setPhase(found === null ? "current" : "available");
        },
        (error: unknown) => {
          if (!mounted.current) return;
          setPhase("error");
          setErrorText(failureText(error, UpdateTexts.checkFailed));
        },
      ),
    [],
  );

  const checkForUpdates = () => {
    if (!inShell()) {
      setPhase("error");
      setErrorText(UpdateTexts.installedOnly);
      return;
    }
    setPhase("checking");
    setErrorText("");
    setOffer(null);
    setProgress(null);
    void finishCheck();
  };

  useEffect(() => {
    if (!inShell()) return;
    appVersion().then(
      (version) => {
        if (mounted.current) setInstalledVersion(version);
      },
      () => {
        if (mounted.current) setInstalledVersion(UpdateTexts.unknownVersion);
      },
    );
    void finishCheck();
  }, [finishCheck]);

  const installAndRestart = async () => {
    if (offer === null || phase !== "available" || gate.kind !== "ready") return;
    setPhase("verifying");
    setErrorText("");
    if (!(await checkStandby())) {
      if (mounted.current) setPhase("available");
      return;
    }
    if (!mounted.current) return;
    setPhase("downloading");
    setProgress(null);
    let installed = false;
    try {
      let state = noProgress;
      const bytes = await downloadUpdate(
        offer,
        (event) => {
          state = applyDownloadEvent(state, event);
          if (mounted.current) setProgress(state.progress);
        },
        leaving.current?.signal,
      );
      if (!mounted.current) return;
      setPhase("verifying");
      if (!(await checkStandby())) {
        if (mounted.current) {
          setProgress(null);
          setPhase("available");
        }
        return;
      }
      if (!mounted.current) return;
      setPhase("installing");
      await installUpdate(offer, bytes);
      installed = true;
      if (!mounted.current) return;
      setPhase("restart");
      await restartProgram();
    } catch (error) {
      if (!mounted.current) return;
      setPhase("error");
      setErrorText(
        installed ? UpdateTexts.restartFailed : failureText(error, UpdateTexts.installFailed),
      );
    }
  };

  const busy = isBusy(phase);
  const ready = gate.kind === "ready";
  const showProgress = progress !== null && (phase === "downloading" || phase === "installing");

  return (
    <section
      className="settings-module settings-update-module"
      aria-labelledby="update-settings-title"
    >
      <div className="settings-side-heading">
        <RefreshCw size={17} strokeWidth={1.7} aria-hidden />
        <p className="settings-module-caption">MODULE 04</p>
        <h2 id="update-settings-title" className="settings-side-title">
          APPLICATION UPDATE
        </h2>
      </div>
      <div className="settings-update-version">
        <span>INSTALLED VERSION</span>
        <strong>{installedVersion}</strong>
      </div>
      <p className="settings-update-status" role="status" aria-live="polite">
        {statusLine(phase, offer?.version ?? null, errorText)}
      </p>
      <p
        className={`settings-update-standby ${ready ? "is-ready" : "is-blocked"}`}
        role="status"
        aria-live="polite"
      >
        {standbyLine(gate)}
      </p>
      {phase === "available" && offer !== null && offer.body !== "" ? (
        <p className="settings-update-notes">{offer.body}</p>
      ) : null}
      {showProgress ? (
        <progress
          className="settings-update-progress"
          value={progress}
          max={100}
          aria-label="Update download progress"
        />
      ) : null}
      <div className="settings-update-actions">
        <button type="button" disabled={busy} onClick={checkForUpdates}>
          <RefreshCw {...buttonIcon} />
          CHECK FOR UPDATES
        </button>
        <button
          type="button"
          disabled={busy || gate.kind === "checking"}
          onClick={() => void checkStandby()}
        >
          <RefreshCw {...buttonIcon} />
          CHECK DEVICE STATUS
        </button>
        {phase === "available" ? (
          <button
            type="button"
            className="is-primary"
            disabled={!ready}
            onClick={() => void installAndRestart()}
          >
            <Download {...buttonIcon} />
            INSTALL AND RESTART
          </button>
        ) : null}
      </div>
    </section>
  );
}
