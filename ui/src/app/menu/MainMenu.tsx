import { useEffect, useState } from "react";
import { OperatorAccess, publishBooking, TestDriveDock, useTestDriveBooking } from "../../account";
import { soundService } from "../../foundation/sound";
import { preloadTestDriveDialog, TestDriveDialog } from "../screens";
import { ConditionsPanel } from "./ConditionsPanel";
import { exitApp } from "./exitApp";
import { MenuBackdrop } from "./MenuBackdrop";
import { menuItems } from "./menuItems";
import type { MainMenuProps, MenuItemDefinition } from "./types";
import { pageVersion } from "./version";

/** How long after the menu first shows the test-drive dialog is fetched. */
const dialogPreloadMs = 2500;

/**
 * The first screen of the page: the wordmark and the account control, the
 * navigation list, the home conditions panel, the test-drive dock and the
 * version line over the backdrop picture. The menu has no keys of its own;
 * Escape on it is the root's (an open dialog or card takes it first).
 */
export function MainMenu({
  onNavigate,
  authToken,
  onEnterTestDrive,
  onSelectTestDrive,
  isAuthenticated,
  operatorName,
  marquelle,
  halvaneId,
  onAuthenticationToggle,
  sessionEndedByService = false,
  selectedTessirod = null,
}: MainMenuProps) {
  const [testDriveOpen, setTestDriveOpen] = useState(false);
  const booking = useTestDriveBooking(authToken);

  // The dialog is not part of the page's first load; it is fetched once the
  // menu has settled, or as soon as the operator heads for the dock.
  useEffect(() => {
    const timer = setTimeout(preloadTestDriveDialog, dialogPreloadMs);
    return () => clearTimeout(timer);
  }, []);

  const enterTestDrive = () => {
    setTestDriveOpen(false);
    if (booking !== null) onEnterTestDrive(booking);
  };

  const closeTestDrive = () => {
    soundService.playClick();
    // A held booking makes the next TESSIROD CONTROL open the booked robot.
    if (booking !== null) onSelectTestDrive(booking);
    setTestDriveOpen(false);
  };

  const toggleAuthentication = () => {
    // The booking belongs to the token that is about to end; nothing of it
    // may show once the operator has signed out.
    if (isAuthenticated) publishBooking(null, authToken);
    Promise.resolve(onAuthenticationToggle()).catch((error: unknown) => {
      console.warn("Unable to open the Tormvale sign-in page.", error);
    });
  };

  const press = (item: MenuItemDefinition) => {
    if (item.target === null) {
      soundService.playWarning();
      void exitApp();
      return;
    }
    soundService.playClick();
    onNavigate(item.target);
  };

  return (
    <div className="menu-container">
      <MenuBackdrop />
      <div className="menu-layout">
        <header className="menu-header">
          <img className="menu-wordmark" src="/assets/wordmark.svg" alt="TORMVALE" />
          <OperatorAccess
            isAuthenticated={isAuthenticated}
            operatorName={operatorName}
            marquelle={marquelle}
            halvaneId={halvaneId}
            onAuthenticationToggle={toggleAuthentication}
            sessionEndedByService={sessionEndedByService}
          />
        </header>
        <div className="menu-middle">
          <nav className="menu-nav" aria-label="Quorvane navigation">
            <ul className="menu-list">
              {menuItems.map((item) => (
                <li key={item.key}>
                  <button
                    type="button"
                    className={item.target === null ? "menu-item menu-item-exit" : "menu-item"}
                    onMouseEnter={() => soundService.playHover()}
                    onMouseLeave={() => soundService.playUnhover()}
                    onClick={() => press(item)}
                  >
                    <span className="menu-item-band" aria-hidden="true" />
                    <span className="menu-item-marker" aria-hidden="true" />
                    <span className="menu-item-title">{item.title}</span>{" "}
                    <span className="menu-item-description">{item.description}</span>
                    {selectedTessirod !== null && (item.target === 1 || item.target === 2) && (
                      <span className="menu-item-robot">
                        {" "}
                        <span className="menu-item-robot-lamp" aria-hidden="true" />
                        {`${selectedTessirod.id} // ${selectedTessirod.name}`}
                      </span>
                    )}
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          <ConditionsPanel />
        </div>
        <footer className="menu-footer">TORMVALE QUORVANE // v{pageVersion}</footer>
      </div>
      <div
        style={{ display: "contents" }}
        onPointerEnter={preloadTestDriveDialog}
        onFocusCapture={preloadTestDriveDialog}
      >
        <TestDriveDock
          authToken={authToken}
          onOpen={() => setTestDriveOpen(true)}
          onEnterControl={enterTestDrive}
        />
      </div>
      {testDriveOpen && (
        <TestDriveDialog
          authToken={authToken}
          isAuthenticated={isAuthenticated}
          onAuthenticationToggle={toggleAuthentication}
          onEnterControl={enterTestDrive}
          onClose={closeTestDrive}
        />
      )}
    </div>
  );
}
