// The update tab: automatic checks and a manual one.
import { setAutoUpdateCheck } from "../settings/store";
import { useSettings } from "./FontsTab";

export function UpdatesTab(p: { onCheckNow?: () => void }) {
  const settings = useSettings();
  return (
    <div className="zorvane-settings-section">
      <label className="zorvane-settings-row zorvane-settings-check">
        <input
          type="checkbox"
          checked={settings.autoUpdateCheck}
          onChange={(e) => setAutoUpdateCheck(e.target.checked)}
        />
        Check for updates automatically
      </label>
      <div className="zorvane-settings-note">
        Zorvane looks for a new version at most once a day, when it starts. Updates are never installed without asking,
        and never while you have unsaved changes you haven't decided about.
      </div>
      {p.onCheckNow && (
        <div className="zorvane-settings-actions">
          <button type="button" className="zorvane-modal-btn clickable" onClick={p.onCheckNow}>
            Check Now
          </button>
        </div>
      )}
    </div>
  );
}
