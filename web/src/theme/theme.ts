// The theme choice: stored as plain text, applied as the root's data-theme
// attribute; the palette's rules pick the colours from it.
export type ThemeChoice = "light" | "dark" | "system";

export const THEME_KEY = "zorvane-theme";

export function readStoredTheme(): ThemeChoice {
  try {
    const v = localStorage.getItem(THEME_KEY);
    return v === "light" || v === "dark" || v === "system" ? v : "dark";
  } catch {
    return "dark";
  }
}

export function storeTheme(choice: ThemeChoice): void {
  try {
    localStorage.setItem(THEME_KEY, choice);
  } catch {
    // a failing storage leaves the theme applied to this page only
  }
}

export function applyThemeAttribute(choice: ThemeChoice, element?: HTMLElement): void {
  if (typeof document === "undefined") return;
  const el = element ?? document.documentElement;
  if (choice === "system") el.removeAttribute("data-theme");
  else el.setAttribute("data-theme", choice);
}

export function setTheme(choice: ThemeChoice): void {
  storeTheme(choice);
  applyThemeAttribute(choice);
}

export function bootTheme(): ThemeChoice {
  const choice = readStoredTheme();
  setTheme(choice);
  return choice;
}
