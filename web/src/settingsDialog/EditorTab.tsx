// The column guide and the line layout of new documents.
import { useEffect, useState } from "react";
import { getSettings, RULER_COLUMN_DEFAULT, RULER_COLUMN_MAX, RULER_COLUMN_MIN, setLineLayout } from "../settings/store";
import { useSettings } from "./FontsTab";

export function EditorTab() {
  const settings = useSettings();
  const [text, setText] = useState(String(settings.rulerColumn));
  useEffect(() => setText(String(settings.rulerColumn)), [settings.rulerColumn]);
  const commit = () => {
    const n = Number(text);
    if (text.trim() !== "" && Number.isFinite(n)) setLineLayout({ rulerColumn: n });
    // shows the stored column even when it did not change
    setText(String(getSettings().rulerColumn));
  };
  return (
    <div className="zorvane-settings-section">
      <div className="zorvane-settings-row">
        <span className="zorvane-settings-label">Column guide</span>
        <span className="zorvane-settings-size">
          <input
            type="number"
            aria-label="Column guide position"
            min={RULER_COLUMN_MIN}
            max={RULER_COLUMN_MAX}
            value={text}
            onChange={(e) => {
              const t = e.target.value;
              setText(t);
              const n = Number(t);
              if (t.trim() !== "" && Number.isInteger(n) && n >= RULER_COLUMN_MIN && n <= RULER_COLUMN_MAX)
                setLineLayout({ rulerColumn: n });
            }}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === "Enter") commit();
            }}
          />
          <span className="zorvane-settings-hint">characters</span>
        </span>
        {settings.rulerColumn !== RULER_COLUMN_DEFAULT && (
          <button
            type="button"
            className="zorvane-settings-link clickable"
            onClick={() => setLineLayout({ rulerColumn: RULER_COLUMN_DEFAULT })}
          >
            Reset
          </button>
        )}
      </div>
      <div className="zorvane-settings-heading">New documents</div>
      <label className="zorvane-settings-row zorvane-settings-check">
        <input
          type="checkbox"
          checked={settings.wrapDefault}
          onChange={(e) => setLineLayout({ wrapDefault: e.target.checked })}
        />
        Wrap long lines
      </label>
      <label className="zorvane-settings-row zorvane-settings-check">
        <input
          type="checkbox"
          checked={settings.rulerDefault}
          onChange={(e) => setLineLayout({ rulerDefault: e.target.checked })}
        />
        Show the column guide
      </label>
      <div className="zorvane-settings-note">
        Each open document switches these on its own: View → Word Wrap and View → Column Guide, or the buttons on the
        Markdown toolbar.
      </div>
    </div>
  );
}
