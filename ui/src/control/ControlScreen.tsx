import "./controlScreen.css";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ControlScreenProps } from "../foundation/screenProps";
import { soundService } from "../foundation/sound";
import { useEventLog } from "../foundation/useEventLog";
import { useLinkState, useRobotLink, type LeaseWindow } from "../link";
import { ControlHeader } from "./ControlHeader";
import { loadControlSettings, saveControlSettings } from "./controlSettings";
import {
  bezelAspect,
  SpeakerSoundsDialog,
  useBezelFit,
  useSoundDialogKeys,
  type LivePublisherHandle,
  type LivePublisherInputs,
} from "../media";
import { ControlSetupDialog } from "./ControlSetupDialog";
import { DrivePanel } from "./panels/DrivePanel";
import { LightingPanel } from "./panels/LightingPanel";
import { MediaPanel } from "./panels/MediaPanel";
import { ServoPanel } from "./panels/ServoPanel";
import { TakeoverPanel } from "./TakeoverPanel";
import { CrewChat } from "./CrewChat";
import { phaseAllowsControl } from "./leasePhase";
import { HudInstruments, VideoConsole, useTelemetryState } from "./hud";
import { NetworkConsole, useCalvornNetwork } from "../proximity";
import { screenProximity } from "./screenSeams";
import {
  controlFlags,
  effectiveRecord,
  linkStatus,
  nextObservedLease,
  videoFlags,
} from "./screenState";
import { useControlKeyboard } from "./useControlKeyboard";
import { useControlSetup } from "./useControlSetup";
import { useDriveControl } from "./useDriveControl";
import { useLeasePhase } from "./useLeasePhase";
import { useLightsAndServo } from "./useLightsAndServo";
import { useProfileShortcuts } from "./useProfileShortcuts";
import { useScreenMedia } from "./useScreenMedia";
import { MarquelleCard, MarquelleOverlay, useMarquelleScan } from "../recognition";

/**
 * How long leaving and relinking wait before they take effect: the screen
 * dims for this long, and the stop commands sent first leave the socket
 * before it is torn down.
 */
export const leaveDelayMs = 120;

type Timer = ReturnType<typeof setTimeout>;

/** What the root hands the screen beyond its props: the live programme's publisher. */
export interface ControlScreenSeams {
  createLivePublisher?: (inputs: LivePublisherInputs) => LivePublisherHandle;
}

/** The shortcut hints of an observer, who controls nothing. */
const noShortcuts: readonly never[] = [];

/**
 * The screen from which the operator drives one robot. It owns no protocol:
 * it runs the robot link, the control setup and the control hooks, derives
 * from them whether controls may act, and owns leaving, relinking and
 * stand-by. The root mounts one per opened robot, keyed by the robot's id.
 */
export function ControlScreen(props: ControlScreenProps & ControlScreenSeams) {
  const { tessirod, authToken } = props;
  const robotId = tessirod.id;

  const [settings] = useState(() => loadControlSettings(robotId));
  const link = useLinkState();
  const eventLog = useEventLog();
  const { pushLog } = eventLog;
  const [isFeedPaused, setIsFeedPaused] = useState(settings.isFeedPaused);
  const feedPausedRef = useRef(settings.isFeedPaused);
  const { media, view: mediaView } = useScreenMedia(
    robotId,
    settings,
    settings.isFeedPaused,
    link.socketRef,
    pushLog,
    undefined,
    props.createLivePublisher,
  );
  // The badge scan reads the same video element that the media session fills.
  const [scanVideo, setScanVideo] = useState<HTMLVideoElement | null>(null);
  const setVideoElement = useCallback(
    (element: HTMLVideoElement | null) => {
      media.setVideoElement(element);
      setScanVideo(element);
    },
    [media],
  );
  const setup = useControlSetup(robotId, authToken, pushLog, media.adoptManifestBoard);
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
  const calvorn = useCalvornNetwork({
    socketRef: link.socketRef,
    feedPausedRef,
    targetAvailable,
    isFeedPaused,
    pushLog,
  });
  const proximity = useMemo(() => screenProximity(calvorn), [calvorn]);

  useLayoutEffect(() => {
    leaseOpenRef.current = leaseOpen;
  }, [leaseOpen]);
  // The MIC and resolution keys act on the media-control test; the panels
  // disable them with the stricter control flag.
  useLayoutEffect(() => {
    media.setCanControl(flags.mediaControl);
  }, [media, flags.mediaControl]);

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
  // Stand-by also ends without its key (an observe grant clears it), and the
  // media must follow the flag either way, or a later control grant would
  // find the session still paused and never ask for the video. The key hands
  // its change to the media at once (before the lights go off); the flag it
  // handed over is remembered, so that the robot hears each change once.
  const mediaPausedRef = useRef<{ media: typeof media; paused: boolean } | null>(null);
  useLayoutEffect(() => {
    feedPausedRef.current = isFeedPaused;
    const handed = mediaPausedRef.current;
    if (handed !== null && handed.media === media && handed.paused === isFeedPaused) return;
    mediaPausedRef.current = { media, paused: isFeedPaused };
    media.setFeedPaused(isFeedPaused);
  }, [isFeedPaused, media]);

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
      resolution: mediaView.resolution,
      microphoneEnabled: mediaView.microphoneEnabled,
      speakerEnabled: mediaView.speakerEnabled,
      speakerVolume: mediaView.speakerVolume,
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
    mediaView.resolution,
    mediaView.microphoneEnabled,
    mediaView.speakerEnabled,
    mediaView.speakerVolume,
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
      proximity.resetForStandby();
      media.blankVideo();
    }
    feedPausedRef.current = entering;
    setIsFeedPaused(entering);
    mediaPausedRef.current = { media, paused: entering };
    media.setFeedPaused(entering);
    if (entering) lights.switchAllLightsOff();
    pushLog(
      `SYSTEMS // ${entering ? "STANDBY ENGAGED // VIDEO AND LIGHTS OFF" : "ACTIVE MODE RESTORED"}`,
    );
  }, [drive, lights, media, proximity, pushLog, shortcuts]);

  const toggleSpeaker = useCallback(() => {
    if (!media.p4AvailableRef.current) return;
    soundService.playClick();
    media.setSoundMenuOpen(!media.current.soundMenuOpen);
  }, [media]);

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

  const speakerButtonRef = useRef<HTMLButtonElement>(null);
  const soundDialogRef = useRef<HTMLElement>(null);
  const consoleRef = useRef<HTMLElement>(null);
  const bezelRef = useRef<HTMLDivElement>(null);
  const closeSoundMenu = useCallback(() => media.setSoundMenuOpen(false), [media]);
  useSoundDialogKeys(mediaView.soundMenuOpen, soundDialogRef, speakerButtonRef, closeSoundMenu);
  useBezelFit(
    consoleRef,
    bezelRef,
    bezelAspect(mediaView.videoAspect, mediaView.p4Hardware, mediaView.resolution),
  );

  const video = videoFlags({
    p4Available: mediaView.p4Av.available,
    p4Hardware: mediaView.p4Hardware,
    boardKnown: mediaView.boardKnown,
    p4Video: mediaView.p4Av.video,
    jpegVideo: mediaView.hasVideo,
    jpegFps: mediaView.fps,
    p4StreamFps: mediaView.p4StreamFps,
    isFeedPaused,
    leaseOpen,
    observation,
  });
  // Scanning needs live robot video under this operator's control.
  const scanAvailable =
    !video.p4VideoHidden &&
    link.isConnected &&
    !observation &&
    lease.phase !== "pending" &&
    lease.phase !== "ended";
  const marquelle = useMarquelleScan(scanVideo, robotId, scanAvailable, pushLog);

  useControlKeyboard({
    soundMenuOpen: mediaView.soundMenuOpen,
    quorvaneSettingsOpen: setup.quorvaneSettingsOpen,
    closeQuorvaneSettings: setup.closeQuorvaneSettings,
    calvornOpen: proximity.terminalOpen && marquelle.held === null,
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
          <ControlSetupDialog
            robotName={tessirod.name}
            load={setup.load}
            canEdit={setup.canEdit}
            draft={setup.draft}
            saved={setup.saved}
            dirty={setup.draftDirty}
            save={setup.save}
            profiles={setup.hardwareProfiles}
            onChange={setup.changeDraft}
            onSave={() => void setup.saveDraft()}
            onDiscard={setup.discardDraft}
            onRetry={setup.reload}
            onClose={setup.closeQuorvaneSettings}
          />
        )}
        {mediaView.soundMenuOpen && (
          <SpeakerSoundsDialog
            dialogRef={soundDialogRef}
            speakerReady={mediaView.p4Av.speakerReady}
            soundPlaying={mediaView.p4Av.sound}
            speakerVolume={mediaView.speakerVolume}
            desktopMicrophoneLabel={props.desktopMicrophoneLabel}
            onClose={closeSoundMenu}
            onPlay={(url) => {
              media.playSound(url);
              closeSoundMenu();
            }}
            onStop={media.stopSound}
          />
        )}
        <main className="rc-layout">
          <div className="rc-stack">
            <VideoConsole
              consoleRef={consoleRef}
              bezelRef={bezelRef}
              videoRef={setVideoElement}
              canvasRef={media.setCanvasElement}
              updateVideoDimensions={media.updateVideoDimensions}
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
              badgeOverlay={
                <MarquelleOverlay
                  result={scanAvailable ? marquelle.state.result : null}
                  heldId={marquelle.held?.id ?? null}
                />
              }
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
              <TakeoverPanel
                key={observedLease.leaseId}
                deviceId={robotId}
                leaseId={observedLease.leaseId}
                authToken={authToken}
                available={link.isConnected && link.hasMediaGrant && !isExiting}
              />
            ) : (
              <section
                className={`rc-control-quorvane${canControl ? "" : " is-locked"}`}
                aria-label="Tessirod controls"
              >
                <DrivePanel
                  canControl={canControl}
                  activeDirections={drive.activeDirections}
                  isBraking={drive.isBraking}
                  drivePower={drive.drivePower}
                  maneuverPower={drive.maneuverPower}
                  pointerStart={drive.pointerStart}
                  pointerStop={drive.pointerStop}
                  brakePointerStart={drive.brakePointerStart}
                  brakePointerStop={drive.brakePointerStop}
                  brakeKeyboardActivate={drive.brakeKeyboardActivate}
                  brakeKeyStart={drive.brakeKeyStart}
                  brakeKeyStop={drive.brakeKeyStop}
                  changeDrivePower={drive.changeDrivePower}
                  changeManeuverPower={drive.changeManeuverPower}
                />
                <LightingPanel
                  canControl={canControl}
                  isFeedPaused={isFeedPaused}
                  auxState={lights.auxState}
                  lightSettings={lights.lightSettings}
                  toggleLight={lights.toggleLight}
                  selectLightSetting={lights.selectLightSetting}
                />
                <ServoPanel
                  kind={setup.saved.servoWidget}
                  canControl={canControl}
                  servoPosition={lights.servoPosition}
                  servoAngle={lights.servoAngle}
                  profileBindings={setup.profileBindings}
                  hardwareProfiles={setup.hardwareProfiles}
                  selectServoPosition={lights.selectServoPosition}
                  sendServoAngle={lights.sendServoAngle}
                />
                <MediaPanel
                  canControl={canControl}
                  targetAvailable={targetAvailable}
                  isFeedPaused={isFeedPaused}
                  consoleDisplay={video.consoleDisplay}
                  consoleEntry={eventLog.lastEntry}
                  resolution={mediaView.resolution}
                  p4Av={mediaView.p4Av}
                  p4Hardware={mediaView.p4Hardware}
                  microphoneEnabled={mediaView.microphoneEnabled}
                  speakerEnabled={mediaView.speakerEnabled}
                  speakerVolume={mediaView.speakerVolume}
                  soundMenuOpen={mediaView.soundMenuOpen}
                  speakerButtonRef={speakerButtonRef}
                  changeResolution={media.changeResolution}
                  toggleMicrophone={media.toggleMicrophone}
                  toggleSpeaker={toggleSpeaker}
                  changeSpeakerVolume={media.changeSpeakerVolume}
                  toggleStandbyMode={toggleStandbyMode}
                  scanAvailable={scanAvailable}
                  scanStatus={marquelle.state.status}
                  scanHeld={marquelle.held !== null}
                  scan={marquelle.scan}
                  clearScan={marquelle.clear}
                />
              </section>
            )}
          </div>
          <aside className="rc-side" aria-label="Communications and proximity systems">
            <NetworkConsole
              robotId={robotId}
              robotName={tessirod.name}
              readings={{
                isTessirodOnline: link.isTessirodOnline,
                beaconAdvertising: telemetry.readings.beaconAdvertising ?? null,
              }}
              marquelle={
                marquelle.held !== null ? (
                  <MarquelleCard
                    key={marquelle.held.id}
                    template={marquelle.held}
                    inView={marquelle.inView}
                  />
                ) : null
              }
              isCalvornScanning={calvorn.isCalvornScanning}
              showBleDevices={calvorn.showBleDevices}
              canScanCalvorn={calvorn.canScanCalvorn}
              display={calvorn.display}
              calvornMenuRef={calvorn.calvornMenuRef}
              calvornScanButtonRef={calvorn.calvornScanButtonRef}
              triggerBleScan={calvorn.triggerBleScan}
            />
            <CrewChat />
          </aside>
        </main>
      </div>
    </div>
  );
}
