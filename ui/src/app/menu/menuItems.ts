import type { MenuItemDefinition } from "./types";

/** The main menu's items, in order. */
export const menuItems: readonly MenuItemDefinition[] = [
  {
    key: "control",
    title: "TESSIROD CONTROL",
    description: "VIEW LIVE VIDEO STREAM AND REMOTE CONTROL YOUR ROBOTS",
    target: 1,
  },
  {
    key: "workshop",
    title: "UPGRADE WORKSHOP",
    description: "BROWSE AVAILABLE PARTS, PURCHASE, AND SCHEDULE INSTALLATION",
    target: 2,
  },
  {
    key: "map",
    title: "HALVANE MAP",
    description: "VIEW ALL STREETS, BUILDINGS, AND ADDRESSES WITHIN TORMVALE",
    target: 3,
  },
  {
    key: "settings",
    title: "QUORVANE SETTINGS",
    description: "ADJUST LANGUAGE, AUDIO, INTERFACE, AND CONNECTION OPTIONS",
    target: 4,
  },
  {
    key: "exit",
    title: "EXIT APP",
    description: "TERMINATE SESSION, KEEP TESSIROD ONLINE, DISABLE LIVE VIDEO",
    target: null,
  },
];
