// Theme choice and the palette as custom properties on the root element.
export type ThemeChoice = "light" | "dark" | "system";

export const THEME_KEY = "zorvane-theme";

const dark: Record<string, string> = {
  "--color-background": "#1e1f22",
  "--color-foreground": "#dcdde0",
  "--color-card": "#25262a",
  "--color-muted": "#2d2f34",
  "--color-muted-foreground": "#8d9099",
  "--color-border": "#3a3d44",
  "--color-accent": "#5b9cf5",
  "--color-on-accent": "#ffffff",
  "--color-selection": "rgba(91, 156, 245, 0.3)",
  "--color-destructive": "#f06a6a",
  "--color-overlay": "rgba(0, 0, 0, 0.5)",
  "--shadow-popup": "0 8px 28px rgba(0, 0, 0, 0.45)",
  "--syntax-keyword": "#c792ea",
  "--syntax-function": "#82aaff",
  "--syntax-variable": "#dcdde0",
  "--syntax-property": "#9cdcfe",
  "--syntax-string": "#c3e88d",
  "--syntax-number": "#f78c6c",
  "--syntax-comment": "#6f7582",
  "--syntax-type": "#ffcb6b",
  "--syntax-operator": "#89ddff",
  "--syntax-punctuation": "#a6accd",
  "--syntax-constant": "#f78c6c",
  "--syntax-tag": "#f07178",
  "--syntax-attribute": "#ffcb6b",
  "--syntax-label": "#82aaff",
  "--syntax-escape": "#89ddff",
};

const light: Record<string, string> = {
  "--color-background": "#ffffff",
  "--color-foreground": "#1f2328",
  "--color-card": "#f6f7f9",
  "--color-muted": "#eef0f3",
  "--color-muted-foreground": "#656d76",
  "--color-border": "#d5d9de",
  "--color-accent": "#2563eb",
  "--color-on-accent": "#ffffff",
  "--color-selection": "rgba(37, 99, 235, 0.22)",
  "--color-destructive": "#cf222e",
  "--color-overlay": "rgba(0, 0, 0, 0.3)",
  "--shadow-popup": "0 8px 28px rgba(0, 0, 0, 0.18)",
  "--syntax-keyword": "#8250df",
  "--syntax-function": "#0550ae",
  "--syntax-variable": "#1f2328",
  "--syntax-property": "#0a3069",
  "--syntax-string": "#116329",
  "--syntax-number": "#953800",
  "--syntax-comment": "#6e7781",
  "--syntax-type": "#953800",
  "--syntax-operator": "#cf222e",
  "--syntax-punctuation": "#57606a",
  "--syntax-constant": "#0550ae",
  "--syntax-tag": "#116329",
  "--syntax-attribute": "#0550ae",
  "--syntax-label": "#8250df",
  "--syntax-escape": "#0a3069",
};

export function readStoredTheme(): ThemeChoice {
  try {
    const v = localStorage.getItem(THEME_KEY);
    return v === "light" || v === "dark" || v === "system" ? v : "dark";
  } catch {
    return "dark";
  }
}

function resolved(choice: ThemeChoice): "light" | "dark" {
  if (choice !== "system") return choice;
  return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: light)").matches ? "light" : "dark";
}

export function applyTheme(choice: ThemeChoice): void {
  const root = document.documentElement;
  const palette = resolved(choice) === "light" ? light : dark;
  for (const [k, v] of Object.entries(palette)) root.style.setProperty(k, v);
  root.dataset.theme = resolved(choice);
  root.style.colorScheme = resolved(choice);
}

export function setTheme(choice: ThemeChoice): void {
  try {
    localStorage.setItem(THEME_KEY, choice);
  } catch {
    // storage unavailable: the theme still applies to this page
  }
  applyTheme(choice);
}

export function bootTheme(): ThemeChoice {
  const choice = readStoredTheme();
  applyTheme(choice);
  return choice;
}
