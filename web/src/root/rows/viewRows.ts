// Rows of the action table for the theme, the zoom and the settings dialog.
import type { ActionRows, Page } from "../../page/types";
import { uiChanges } from "../../page/ui";
import { getSettings, setZoom, ZOOM_STEP } from "../../settings/store";
import { setTheme, type ThemeChoice } from "../../theme/theme";

const theme = (choice: ThemeChoice) => (page: Page) => {
  setTheme(choice);
  page.client.syncThemeMenu(choice);
};

export const viewRows: ActionRows = {
  "set-theme-light": theme("light"),
  "set-theme-dark": theme("dark"),
  "set-theme-system": theme("system"),
  "zoom-in": () => setZoom(getSettings().zoom + ZOOM_STEP),
  "zoom-out": () => setZoom(getSettings().zoom - ZOOM_STEP),
  "zoom-reset": () => setZoom(1),
  settings: (page) => page.ui.set(uiChanges.openSettings("fonts")),
  "keyboard-shortcuts": (page) => page.ui.set(uiChanges.openSettings("shortcuts")),
};
