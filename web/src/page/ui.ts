// The window-wide interface state that is not the tabs: which panel, popup
// or dialog is open and the request counters that open them. Kept outside
// React so the action rows can be run and tested without a component.
import { Store } from "../ui/store";

export type SettingsTab = "fonts" | "editor" | "shortcuts" | "files" | "updates";
export type FindDirection = "next" | "previous";

export interface PageUiState {
  findPanelOpen: boolean;
  /** Raised to make the find panel open and take the focus. */
  findOpenRequest: number;
  findNavRequest: { direction: FindDirection; seq: number } | null;
  settingsTab: SettingsTab | null;
  /** The go-to-line popup is shown while this is not null. */
  goToLineRequest: number | null;
  openPathRequest: number | null;
  /** Set in the window labelled "main". */
  updateChecksAllowed: boolean;
}

export const initialPageUi: PageUiState = {
  findPanelOpen: false,
  findOpenRequest: 0,
  findNavRequest: null,
  settingsTab: null,
  goToLineRequest: null,
  openPathRequest: null,
  updateChecksAllowed: false,
};

const raise = (n: number | null): number => (n === null ? 1 : n + 1);

/** The state changes the actions and the hosted components ask for. */
export const uiChanges = {
  openFind: (s: PageUiState): PageUiState => ({ ...s, findPanelOpen: true, findOpenRequest: s.findOpenRequest + 1 }),
  navigateFind:
    (direction: FindDirection) =>
    (s: PageUiState): PageUiState => ({
      ...s,
      findPanelOpen: true,
      findNavRequest: { direction, seq: (s.findNavRequest?.seq ?? 0) + 1 },
    }),
  closeFind: (s: PageUiState): PageUiState => ({ ...s, findPanelOpen: false }),
  // opening one popup over the editor closes the other
  openGoToLine: (s: PageUiState): PageUiState => ({ ...s, openPathRequest: null, goToLineRequest: raise(s.goToLineRequest) }),
  closeGoToLine: (s: PageUiState): PageUiState => ({ ...s, goToLineRequest: null }),
  openOpenPath: (s: PageUiState): PageUiState => ({ ...s, goToLineRequest: null, openPathRequest: raise(s.openPathRequest) }),
  closeOpenPath: (s: PageUiState): PageUiState => ({ ...s, openPathRequest: null }),
  openSettings:
    (tab: SettingsTab) =>
    (s: PageUiState): PageUiState => ({ ...s, settingsTab: tab }),
  closeSettings: (s: PageUiState): PageUiState => ({ ...s, settingsTab: null }),
  allowUpdateChecks: (s: PageUiState): PageUiState => (s.updateChecksAllowed ? s : { ...s, updateChecksAllowed: true }),
};

export type PageUi = Store<PageUiState>;

export function createPageUi(): PageUi {
  return new Store<PageUiState>(initialPageUi);
}
