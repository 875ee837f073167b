// The modal settings window. Every control stores through the settings store
// at once; a tab's content is made afresh each time it is shown.
import { X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import type { SetMenuAccelerators } from "../shortcuts";
import { EditorTab } from "./EditorTab";
import { FilesTab } from "./FilesTab";
import { FontsTab } from "./FontsTab";
import { ShortcutsTab } from "./ShortcutsTab";
import { UpdatesTab } from "./UpdatesTab";

export type SettingsDialogTab = "fonts" | "editor" | "shortcuts" | "files" | "updates";

export const settingsTabs: readonly { id: SettingsDialogTab; label: string }[] = [
  { id: "fonts", label: "Fonts" },
  { id: "editor", label: "Editor" },
  { id: "shortcuts", label: "Keyboard Shortcuts" },
  { id: "files", label: "Files" },
  { id: "updates", label: "Updates" },
];

export interface SettingsDialogProps {
  initialTab: SettingsDialogTab;
  onClose: () => void;
  /** Starts a manual update check; without it the Updates tab has no button. */
  onCheckForUpdates?: () => void;
  setMenuAccelerators: SetMenuAccelerators;
}

export function SettingsDialog(p: SettingsDialogProps) {
  const [tab, setTab] = useState<SettingsDialogTab>(p.initialTab);
  // A new initial tab (the menu asked for another one) is taken during the
  // render: an effect would also run once after the first paint and undo a
  // tab chosen in between.
  const [askedTab, setAskedTab] = useState<SettingsDialogTab>(p.initialTab);
  if (askedTab !== p.initialTab) {
    setAskedTab(p.initialTab);
    setTab(p.initialTab);
  }

  useEffect(() => {
    // Capture on the document: after the recorder's own listener on the window,
    // which stops the keys it takes.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      // the dialog's key: nothing under it closes as well
      e.preventDefault();
      e.stopPropagation();
      p.onClose();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [p.onClose]);

  let body: ReactNode;
  switch (tab) {
    case "fonts":
      body = <FontsTab />;
      break;
    case "editor":
      body = <EditorTab />;
      break;
    case "shortcuts":
      body = <ShortcutsTab setMenuAccelerators={p.setMenuAccelerators} />;
      break;
    case "files":
      body = <FilesTab />;
      break;
    case "updates":
      body = <UpdatesTab onCheckNow={p.onCheckForUpdates} />;
      break;
  }

  return (
    <div className="zorvane-modal-overlay" role="presentation" onMouseDown={p.onClose}>
      <div
        className="zorvane-modal zorvane-settings"
        role="dialog"
        aria-modal="true"
        aria-label="Settings"
        onMouseDown={(e) => e.stopPropagation()}
      >
        <div className="zorvane-settings-header">
          <div className="zorvane-settings-tabs" role="tablist">
            {settingsTabs.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                className="zorvane-settings-tab clickable"
                aria-selected={tab === t.id}
                onClick={() => setTab(t.id)}
              >
                {t.label}
              </button>
            ))}
          </div>
          <button type="button" className="zorvane-toolbar-btn clickable" aria-label="Close settings" onClick={p.onClose}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
        <div className="zorvane-settings-body" key={tab}>
          {body}
        </div>
      </div>
    </div>
  );
}
