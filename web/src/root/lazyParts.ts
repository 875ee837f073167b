// The page's lazily loaded dialogs and panels.
import { loadMarkdown } from "../editor/markdownLoader";
import { lazyPart } from "./lazyPart";

export const SettingsDialogPart = lazyPart("settings dialog", () =>
  import("../settingsDialog/SettingsDialog").then((m) => m.SettingsDialog),
);
export const FindPanelPart = lazyPart("find panel", () =>
  import("../panels/LargeFileFindPanel").then((m) => m.LargeFileFindPanel),
);
export const GoToLinePart = lazyPart("go-to-line popup", () =>
  import("../panels/GoToLinePopup").then((m) => m.GoToLinePopup),
);
export const OpenPathPart = lazyPart("open-path popup", () =>
  import("../panels/OpenPathPopup").then((m) => m.OpenPathPopup),
);

const parts = [FindPanelPart, GoToLinePart, OpenPathPart, SettingsDialogPart];

/** After the next paint: the Markdown language, then every part, one after the other, off the paint's way. */
export function prefetchLazyParts(): void {
  requestAnimationFrame(() =>
    setTimeout(async () => {
      await loadMarkdown().catch(() => {});
      for (const p of parts) await p.load();
    }, 0),
  );
}
