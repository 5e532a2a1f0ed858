import { soundService } from "../sound";
import { ConditionsPanel } from "./ConditionsPanel";
import { exitApp } from "./exitApp";
import { menuItems } from "./menuItems";
import type { MainMenuProps, MenuItemDefinition } from "./types";
import { pageVersion } from "./version";

/**
 * The first screen of the page: the wordmark, the navigation list, the home
 * conditions panel and the version line over the backdrop picture. The menu
 * has no keys of its own; Escape on it is the root's.
 */
export function MainMenu({ onNavigate }: MainMenuProps) {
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
      <div className="menu-backdrop" aria-hidden="true">
        <div className="menu-hero" />
        <div className="menu-shade" />
        <div className="menu-scanlines" />
        <div className="menu-signal">
          <div className="menu-signal-roll" />
        </div>
      </div>
      <div className="menu-layout">
        <header className="menu-header">
          <img className="menu-wordmark" src="/assets/wordmark.svg" alt="TORMVALE" />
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
                  </button>
                </li>
              ))}
            </ul>
          </nav>
          <ConditionsPanel />
        </div>
        <footer className="menu-footer">TORMVALE QUORVANE // v{pageVersion}</footer>
      </div>
    </div>
  );
}
