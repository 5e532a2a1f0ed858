import "./controlScreen.css";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { ControlScreenProps } from "../foundation/app/screenProps";
import { soundService } from "../foundation/sound";
import { useEventLog } from "../foundation/useEventLog";
import { useLinkState, useRobotLink, type LeaseWindow } from "../link";
import { ControlHeader } from "./ControlHeader";
import { loadControlSettings, saveControlSettings } from "./controlSettings";
import { MediaDesk } from "./MediaDesk";
import { ObservationPanel } from "./ObservationPanel";
import { phaseAllowsControl } from "./leasePhase";
import { HudInstruments, VideoConsole, useTelemetryState } from "./hud";
import { createInertProximity } from "./screenSeams";
import {
  controlFlags,
  effectiveRecord,
  linkStatus,
  nextObservedLease,
  videoFlags,
} from "./screenState";
import { SetupDialogFrame } from "./SetupDialogFrame";
import { useControlKeyboard } from "./useControlKeyboard";
import { useControlSetup } from "./useControlSetup";
import { useDriveControl } from "./useDriveControl";
import { useLeasePhase } from "./useLeasePhase";
import { useLightsAndServo } from "./useLightsAndServo";
import { useProfileShortcuts } from "./useProfileShortcuts";
import { useScreenMedia } from "./useScreenMedia";

/**
 * How long leaving and relinking wait before they take effect: the screen
 * dims for this long, and the stop commands sent first leave the socket
 * before it is torn down.
 */
export const leaveDelayMs = 120;

type Timer = ReturnType<typeof setTimeout>;

/** The shortcut hints of an observer, who controls nothing. */
const noShortcuts: readonly never[] = [];

/**
 * The screen from which the operator drives one robot. It owns no protocol:
 * it runs the robot link, the control setup and the control hooks, derives
 * from them whether controls may act, and owns leaving, relinking and
 * stand-by. The root mounts one per opened robot, keyed by the robot's id.
 */
export function ControlScreen(props: ControlScreenProps) {
  const { tessirod, authToken } = props;
  const robotId = tessirod.id;

  const [settings] = useState(() => loadControlSettings(robotId));
  const link = useLinkState();
  const eventLog = useEventLog();
  const { pushLog } = eventLog;
  const [isFeedPaused, setIsFeedPaused] = useState(settings.isFeedPaused);
  const feedPausedRef = useRef(settings.isFeedPaused);
  const { media, view: mediaView } = useScreenMedia(robotId, settings.isFeedPaused);
  const setup = useControlSetup(robotId, authToken, pushLog, media.adoptManifestBoard);
  const [proximity] = useState(createInertProximity);
  const telemetry = useTelemetryState();

  const [isExiting, setIsExiting] = useState(false);
  const exitingRef = useRef(false);
  // The leave timer belongs to the screen and is cleared only when the
  // screen goes away. The link clears the timer it is given whenever it is
  // rebuilt; a rebuild during the leave (a new token, say) must not cancel
  // the leave, or the screen would stay dimmed and ignore every key.
  const leaveTimerRef = useRef<Timer | null>(null);
  const linkExitTimerRef = useRef<Timer | null>(null);
  const [observedLease, setObservedLease] = useState<LeaseWindow | null>(null);
  const leaseOpenRef = useRef(true);

  const record = effectiveRecord(tessirod, link.leaseState);
  const lease = useLeasePhase(record);
  const leaseOpen = phaseAllowsControl(lease.phase);
  const observation = observedLease !== null;
  const flags = controlFlags({
    isConnected: link.isConnected,
    hasControlGrant: link.hasControlGrant,
    isTessirodOnline: link.isTessirodOnline,
    isExiting,
    leaseOpen,
    isFeedPaused,
    setupLoaded: setup.load.state === "ready",
    savedRevision: setup.saved.revision,
    profileSync: link.profileSync,
  });
  const { targetAvailable, canControl, setupReady } = flags;

  useLayoutEffect(() => {
    leaseOpenRef.current = leaseOpen;
  }, [leaseOpen]);

  const drive = useDriveControl(link.socketRef, setup.profileBindingsRef, settings, canControl);
  const lights = useLightsAndServo(
    link.socketRef,
    settings,
    canControl,
    link.profileSync,
    targetAvailable,
    setupReady,
    isFeedPaused,
    setup.hardwareProfiles,
    setup.boundProfile,
  );
  const shortcuts = useProfileShortcuts(
    link.socketRef,
    setup.saved.shortcuts,
    setup.hardwareProfiles,
    canControl,
    link.profileSync,
    setup.quorvaneSettingsOpen,
    false,
  );

  // Each new grant decides whether this client only watches a renter.
  const [seenLeaseState, setSeenLeaseState] = useState(link.leaseState);
  if (seenLeaseState !== link.leaseState) {
    setSeenLeaseState(link.leaseState);
    const next = nextObservedLease(observedLease, link.leaseState);
    if (next !== observedLease) {
      setObservedLease(next);
      // Watching has no stand-by: the observer sees the renter's session.
      if (observedLease === null) setIsFeedPaused(false);
    }
  }
  useLayoutEffect(() => {
    feedPausedRef.current = isFeedPaused;
  }, [isFeedPaused]);

  useEffect(() => {
    saveControlSettings(robotId, {
      ...settings,
      drivePower: drive.drivePower,
      maneuverPower: drive.maneuverPower,
      servoPosition: lights.servoPosition,
      servoAngle: lights.servoAngle,
      isFeedPaused,
      auxState: lights.auxState,
      lightSettings: lights.lightSettings,
    });
  }, [
    robotId,
    settings,
    drive.drivePower,
    drive.maneuverPower,
    lights.servoPosition,
    lights.servoAngle,
    isFeedPaused,
    lights.auxState,
    lights.lightSettings,
  ]);

  // The latest props and link state, for the timers that outlive a render.
  const latest = useRef({ onBack: props.onBack, link, targetAvailable });
  useLayoutEffect(() => {
    latest.current = { onBack: props.onBack, link, targetAvailable };
  });

  useEffect(() => {
    const leaveTimer = leaveTimerRef;
    return () => {
      if (leaveTimer.current !== null) clearTimeout(leaveTimer.current);
    };
  }, []);

  const handleBack = useCallback(() => {
    if (exitingRef.current) return;
    exitingRef.current = true;
    drive.releaseBrake();
    drive.disableControl();
    setIsExiting(true);
    soundService.playClick();
    drive.stopAllMovement();
    media.closeSession();
    media.stopLegacyStream();
    leaveTimerRef.current = setTimeout(() => {
      leaveTimerRef.current = null;
      latest.current.onBack();
    }, leaveDelayMs);
  }, [drive, media]);

  const relink = useCallback(() => {
    const current = latest.current.link;
    if (current.isConnecting || exitingRef.current || current.relinkTimerRef.current !== null)
      return;
    soundService.playClick();
    drive.releaseBrake();
    drive.disableControl();
    current.setIsConnecting(true);
    current.setIsTessirodOnline(false);
    drive.stopAllMovement();
    media.closeSession();
    media.stopLegacyStream();
    current.relinkTimerRef.current = setTimeout(() => {
      const now = latest.current.link;
      now.relinkTimerRef.current = null;
      now.setConnectionEpoch(now.connectionEpoch + 1);
    }, leaveDelayMs);
  }, [drive, media]);

  const toggleStandbyMode = useCallback(() => {
    if (!latest.current.targetAvailable) return;
    soundService.playClick();
    const entering = !feedPausedRef.current;
    if (entering) {
      proximity.cancelRequest();
      drive.disableControl();
      drive.releaseBrake();
      shortcuts.releaseShortcutPresses();
      shortcuts.clearLatchedShortcuts();
      drive.stopAllMovement();
      proximity.resetCalvorn();
      media.blankVideo();
    }
    feedPausedRef.current = entering;
    setIsFeedPaused(entering);
    media.setFeedPaused(entering);
    if (entering) lights.switchAllLightsOff();
    pushLog(
      `SYSTEMS // ${entering ? "STANDBY ENGAGED // VIDEO AND LIGHTS OFF" : "ACTIVE MODE RESTORED"}`,
    );
  }, [drive, lights, media, proximity, pushLog, shortcuts]);

  const openSetup = useCallback(() => {
    if (drive.isMoving()) drive.stopAllMovement();
    setup.openQuorvaneSettings();
  }, [drive, setup]);

  useRobotLink({
    hubUrl: props.hubUrl,
    authToken: authToken ?? "",
    robotId,
    link,
    pushLog,
    exitingRef,
    exitTimerRef: linkExitTimerRef,
    feedPausedRef,
    leaseOpenRef,
    setupReadyRef: setup.readyRef,
    reloadSetupOnGrant: setup.reloadOnGrant,
    profileBindingsRef: setup.profileBindingsRef,
    applyHardwareProfiles: setup.applyHardwareProfiles,
    controlEnabledRef: drive.controlEnabledRef,
    movementSourcesRef: drive.movementSourcesRef,
    clearLocalMovement: drive.clearLocalMovement,
    clearTelemetry: telemetry.clearTelemetry,
    applyTelemetry: telemetry.applyTelemetry,
    media,
    proximity,
  });

  useControlKeyboard({
    soundMenuOpen: false,
    quorvaneSettingsOpen: setup.quorvaneSettingsOpen,
    closeQuorvaneSettings: setup.closeQuorvaneSettings,
    calvornOpen: proximity.terminalOpen,
    handleCalvornKeyDown: proximity.handleKeyDown,
    releaseCalvornSoftKey: proximity.releaseSoftKey,
    handleBack,
    isShortcutKey: shortcuts.isShortcutKey,
    isShortcutKeyDown: shortcuts.isShortcutKeyDown,
    handleShortcutKeyDown: shortcuts.handleShortcutKeyDown,
    handleShortcutKeyUp: shortcuts.handleShortcutKeyUp,
    releaseShortcutPresses: shortcuts.releaseShortcutPresses,
    engageBrake: drive.engageBrake,
    releaseBrake: drive.releaseBrake,
    startMovement: drive.startMovement,
    stopMovement: drive.stopMovement,
    stopAllMovement: drive.stopAllMovement,
  });

  const status = linkStatus({
    isExiting,
    isConnecting: link.isConnecting,
    isConnected: link.isConnected,
    isTessirodOnline: link.isTessirodOnline,
    linkFault: link.linkFault,
  });
  const video = videoFlags({
    p4Available: mediaView.p4Av.available,
    p4Hardware: mediaView.p4Hardware,
    boardKnown: mediaView.boardKnown,
    p4Video: mediaView.p4Av.video,
    // The legacy JPEG board draws nothing yet.
    jpegVideo: false,
    jpegFps: 0,
    p4StreamFps: mediaView.p4StreamFps,
    isFeedPaused,
    leaseOpen,
    observation,
  });

  return (
    <div className={`tessirod-control${isExiting ? " is-exiting" : ""}`}>
      <div className="rc-backdrop" aria-hidden="true" />
      <div className="rc-shell">
        <ControlHeader
          robots={props.robots}
          robotId={robotId}
          onTessirodSelect={props.onTessirodSelect}
          status={status}
          lease={lease}
          isConnecting={link.isConnecting}
          isExiting={isExiting}
          linkLost={!link.isConnected || !link.isTessirodOnline}
          onRelink={relink}
          setupOpen={setup.quorvaneSettingsOpen}
          onOpenSetup={openSetup}
          onMenu={handleBack}
          operatorName={props.operatorName}
          operatorMarquelle={props.operatorMarquelle}
        />
        {setup.quorvaneSettingsOpen && (
          <SetupDialogFrame robotName={tessirod.name} onClose={setup.closeQuorvaneSettings} />
        )}
        <main className="rc-layout">
          <div className="rc-stack">
            <VideoConsole
              videoRef={media.setVideoElement}
              p4VideoHidden={video.p4VideoHidden}
              canvasHidden={video.canvasHidden}
              robotId={robotId}
              showPlaceholder={video.showPlaceholder}
              isConnecting={link.isConnecting}
              isConnected={link.isConnected}
              crtOverlay={props.crtOverlay}
              lastLog={video.showsStreamLog ? eventLog.lastLog : null}
              isFeedPaused={isFeedPaused}
              leasePhase={lease.phase}
              accessStartsAt={record.accessStartsAt}
            >
              <HudInstruments
                isTessirodOnline={link.isTessirodOnline}
                readings={telemetry.readings}
                hudFps={video.hudFps}
                visibleShortcuts={observation ? noShortcuts : shortcuts.visibleShortcuts}
                pressedShortcutKeys={shortcuts.pressedShortcutKeys}
                activeShortcutIds={shortcuts.activeShortcutIds}
              />
            </VideoConsole>
            {observation ? (
              <ObservationPanel key={observedLease.leaseId} />
            ) : (
              <section
                className={`rc-control-quorvane${canControl ? "" : " is-locked"}`}
                aria-label="Tessirod controls"
              >
                <MediaDesk
                  consoleEntry={eventLog.lastEntry}
                  isFeedPaused={isFeedPaused}
                  targetAvailable={targetAvailable}
                  toggleStandbyMode={toggleStandbyMode}
                />
              </section>
            )}
          </div>
          <aside className="rc-side" aria-label="Communications and proximity systems" />
        </main>
      </div>
    </div>
  );
}
