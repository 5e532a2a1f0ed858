import { Suspense, useEffect, useEffectEvent, useRef, useState } from "react";
import { serverClock } from "../foundation/serverClock";
import { loadSystemSettings, saveSystemSettings } from "../foundation/settings";
import { soundService } from "../foundation/sound";
import { readStored, removeStored, writeStored } from "../foundation/storage";
import { storageKeys } from "../foundation/storageKeys";
import type { SystemSettings } from "../foundation/types";
import { exitApp, MainMenu, type MenuTarget } from "./menu";
import { useHealthPing } from "./useHealthPing";
import { useActiveMarquelle, useAuthSession, useRobotList } from "./accountSeams";
import {
  changeRobot,
  enterTestDrive,
  escapeAction,
  goBack,
  initialNavigation,
  navigateFromMenu,
  openFromMap,
  reconcileSelection,
  selectedRobot,
} from "./navigation";
import type { TestDriveBooking } from "../foundation/records";
import { ControlScreen, SettingsScreen, SiteMap, UpgradeWorkshop } from "./screens";
import {
  AppScreen,
  type NavigationContext,
  type NavigationState,
  type PendingTestDrive,
} from "./types";

/**
 * The page's root: it owns which screen is shown, the system settings, the
 * selected robot and the navigation between the five screens, applies the
 * settings to the sound service, and handles Escape where no screen does.
 */
export function AppRoot() {
  const session = useAuthSession();
  const marquelle = useActiveMarquelle(session.profile?.activeMarquelleId ?? null);
  const robots = useRobotList(session);
  const token = session.authToken;
  const { robotsLoaded } = session;

  const [settings, setSettings] = useState<SystemSettings>(loadSystemSettings);
  const [nav, setNav] = useState<NavigationState>(() =>
    initialNavigation(readStored("local", storageKeys.activeTessirodId)),
  );
  // The health ping anchors the server clock while no robot is open; an open
  // robot's link keeps the clock synchronised itself.
  useHealthPing(nav.screen === AppScreen.control && selectedRobot(nav, { robots, token }) !== null);
  // A booking chosen on the menu's test-drive dialog waits here for the next
  // choice of item 1; it never needs drawing, so it is not state.
  const pendingTestDrive = useRef<PendingTestDrive | null>(null);

  // Once the roster is loaded the selection follows the robot list. This is
  // adjusted while rendering, so no frame ever shows a screen for a robot
  // that has left the list; the rules return the same state when nothing
  // changes, which ends the adjustment.
  if (robotsLoaded) {
    const reconciled = reconcileSelection(nav, { robots, token });
    if (reconciled !== nav) setNav(reconciled);
  }

  // Read at the moment of each decision: the server time moves on between renders.
  const context = (): NavigationContext => ({ robots, token, now: serverClock.now() });
  const selected = selectedRobot(nav, { robots, token });

  useEffect(() => {
    // Tests and the shell wait for this mark to know the page has rendered.
    document.documentElement.dataset.booted = "1";
  }, []);

  useEffect(() => {
    soundService.musicVolume = settings.musicVolume / 100;
    soundService.sfxVolume = settings.sfxVolume / 100;
    soundService.musicEnabled = settings.musicEnabled;
    soundService.sfxEnabled = settings.sfxEnabled;
    // A refused write leaves the settings in memory in force.
    saveSystemSettings(settings);
  }, [settings]);

  useEffect(() => {
    if (!robotsLoaded) return;
    if (nav.selectedId === null) removeStored("local", storageKeys.activeTessirodId);
    else writeStored("local", storageKeys.activeTessirodId, nav.selectedId);
  }, [robotsLoaded, nav.selectedId]);

  const onEscape = useEffectEvent((event: KeyboardEvent) => {
    // A dialog that consumed Escape (its own handler prevented the default)
    // has closed itself; the same key press must not also leave the program.
    if (event.key !== "Escape" || event.repeat || event.defaultPrevented) return;
    switch (escapeAction(nav, { robots, token })) {
      case "exit":
        soundService.playWarning();
        void exitApp();
        break;
      case "back":
        soundService.playClick();
        setNav(goBack(nav, AppScreen.settings));
        break;
      case "none":
        break;
    }
  });

  useEffect(() => {
    const listener = (event: KeyboardEvent) => onEscape(event);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);

  const navigate = (target: MenuTarget) => {
    let pending: PendingTestDrive | null = null;
    if (target === 1) {
      // Spent by this choice whether or not it applies.
      pending = pendingTestDrive.current;
      pendingTestDrive.current = null;
    }
    const result = navigateFromMenu(nav, target, context(), pending);
    if (result.refused) soundService.playWarning();
    else setNav(result.state);
  };

  const setField = <K extends keyof SystemSettings>(field: K) => {
    return (value: SystemSettings[K]) => setSettings((old) => ({ ...old, [field]: value }));
  };

  return (
    <div className="app-root">
      {nav.screen === AppScreen.menu && (
        <MainMenu
          onNavigate={navigate}
          authToken={token}
          onEnterTestDrive={(booking: TestDriveBooking) =>
            setNav(enterTestDrive(nav, booking, context()))
          }
          onSelectTestDrive={(booking: TestDriveBooking) => {
            pendingTestDrive.current = { token, booking };
          }}
          isAuthenticated={session.isAuthenticated}
          operatorName={session.operatorName}
          marquelle={marquelle}
          halvaneId={session.profile?.supertokens_id ?? null}
          onAuthenticationToggle={session.toggleAuthentication}
          sessionEndedByService={session.sessionEndedByService}
          selectedTessirod={selected}
        />
      )}
      {nav.screen === AppScreen.control && selected !== null && (
        // Shows the root's dark background for the moment the screen loads.
        <Suspense fallback={null}>
          <ControlScreen
            key={selected.id}
            onBack={() => setNav(goBack(nav, AppScreen.control))}
            hubUrl={settings.hubUrl}
            crtOverlay={settings.crtOverlay}
            tessirod={selected}
            robots={
              robots.some((robot) => robot.id === selected.id) ? robots : [...robots, selected]
            }
            onTessirodSelect={(robotId) => setNav(changeRobot(nav, robotId, { robots, token }))}
            operatorName={session.operatorName}
            operatorMarquelle={marquelle}
            authToken={token}
            desktopMicrophoneLabel={settings.desktopMicrophoneLabel}
          />
        </Suspense>
      )}
      {nav.screen === AppScreen.workshop && selected !== null && (
        <UpgradeWorkshop
          tessirod={selected}
          onBack={() => setNav(goBack(nav, AppScreen.workshop))}
        />
      )}
      {nav.screen === AppScreen.map && (
        <SiteMap
          onBack={() => setNav(goBack(nav, AppScreen.map))}
          onSelectSectorTessirod={(robotId) => {
            const result = openFromMap(nav, robotId, context());
            if (result.refused) soundService.playWarning();
            else setNav(result.state);
          }}
        />
      )}
      {nav.screen === AppScreen.settings && (
        <Suspense fallback={null}>
          <SettingsScreen
            onBack={() => setNav(goBack(nav, AppScreen.settings))}
            authToken={token}
            profile={session.profile}
            hubUrl={settings.hubUrl}
            onHubUrlChange={setField("hubUrl")}
            musicEnabled={settings.musicEnabled}
            onMusicEnabledChange={setField("musicEnabled")}
            musicVolume={settings.musicVolume}
            onMusicVolumeChange={setField("musicVolume")}
            sfxEnabled={settings.sfxEnabled}
            onSfxEnabledChange={setField("sfxEnabled")}
            sfxVolume={settings.sfxVolume}
            onSfxVolumeChange={setField("sfxVolume")}
            crtOverlay={settings.crtOverlay}
            onCrtOverlayChange={setField("crtOverlay")}
            desktopMicrophoneId={settings.desktopMicrophoneId}
            desktopMicrophoneLabel={settings.desktopMicrophoneLabel}
            onDesktopMicrophoneChange={(id, label) =>
              setSettings((old) => ({
                ...old,
                desktopMicrophoneId: id,
                desktopMicrophoneLabel: label,
              }))
            }
          />
        </Suspense>
      )}
    </div>
  );
}
