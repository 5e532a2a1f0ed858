import { shortcutHints } from "./instruments";
import type { KeyCollection, VisibleShortcut } from "./types";

export interface ShortcutHintsProps {
  visibleShortcuts: readonly VisibleShortcut[];
  pressedShortcutKeys: KeyCollection;
  activeShortcutIds: KeyCollection;
}

/** The operator's extra keys, lit while pressed and marked while latched. */
export function ShortcutHints(props: ShortcutHintsProps) {
  const hints = shortcutHints(
    props.visibleShortcuts,
    props.pressedShortcutKeys,
    props.activeShortcutIds,
  );
  if (hints.length === 0) return null;
  return (
    <ul className="rc-hud-module rc-hud-shortcuts" aria-label="Configured keyboard shortcuts">
      {hints.map((hint) => (
        <li
          key={hint.id}
          className={[
            "rc-hud-hint",
            hint.pressed ? "is-pressed" : "",
            hint.latched ? "is-latched" : "",
          ]
            .filter(Boolean)
            .join(" ")}
          title={hint.title}
          aria-label={hint.label}
          tabIndex={0}
        >
          {hint.key}
        </li>
      ))}
    </ul>
  );
}
