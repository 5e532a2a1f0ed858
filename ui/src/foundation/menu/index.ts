export { exitApp } from "./exitApp";
export { MainMenu } from "./MainMenu";
export { menuItems } from "./menuItems";
export type { MainMenuProps, MenuItemDefinition, MenuTarget } from "./types";
export { pageVersion } from "./version";
