// Page start-up: theme, settings, then the root.
import "./root/startupMarks";
import "./root/firstPaintFonts";
import { createRoot } from "react-dom/client";
import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/600.css";
import "@fontsource/jetbrains-mono/400.css";
import "./styles/palette.css";
import "./styles/page.css";
import { backend } from "./backend";
import { PageRoot } from "./root/PageRoot";
import { initSettings } from "./settings";
import { bootTheme } from "./theme/theme";
import { markStartup } from "./root/startupMarks";

export function bootPage(): void {
  markStartup("modules_evaluated");
  const theme = bootTheme();
  backend.syncThemeMenu(theme);
  initSettings();
  const el = document.getElementById("root");
  if (!el) throw new Error("the page has no #root element");
  createRoot(el).render(<PageRoot />);
  markStartup("root_render_called");
}

bootPage();
