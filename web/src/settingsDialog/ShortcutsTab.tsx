// Every action's key bindings, with the key recorder. A binding another action
// also holds is marked as a conflict: only the first holder in the table runs.
import { useLayoutEffect, useState } from "react";
import { effectiveBindings, getSettings, resetAllKeyBindings, setKeyBinding } from "../settings/store";
import {
  detectPlatform,
  editorShortcuts,
  formatBinding,
  reservedShortcuts,
  shortcutRecording,
  ShortcutActions,
  syncMenuAccelerators,
  type SetMenuAccelerators,
} from "../shortcuts";
import { useSettings } from "./FontsTab";
import {
  conflictLabels,
  planAssignment,
  recorderStep,
  resetTooltip,
  shortcutGroups,
  shortcutMatchesFilter,
  type RecordTarget,
} from "./rebinding";

const HINT = "Click a shortcut to change it, + to add another, × to remove.";

export function ShortcutsTab({ setMenuAccelerators }: { setMenuAccelerators: SetMenuAccelerators }) {
  const settings = useSettings();
  const platform = detectPlatform();
  const bindings = effectiveBindings(settings, platform);
  const [filter, setFilter] = useState("");
  const [target, setTarget] = useState<RecordTarget | null>(null);
  const [message, setMessage] = useState<string | null>(null);

  // Before paint: a key pressed as soon as "Press keys…" shows must be taken.
  useLayoutEffect(() => {
    if (!target) return;
    shortcutRecording.set(true);
    syncMenuAccelerators(setMenuAccelerators, null, platform);
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const step = recorderStep(e, platform);
      if (step.kind === "stop") setTarget(null);
      else if (step.kind === "refuse") setMessage(step.message);
      else if (step.kind === "assign") {
        const plan = planAssignment(effectiveBindings(getSettings(), platform), target, step.binding, platform);
        for (const c of plan.changes) setKeyBinding(c.id, c.list);
        setMessage(plan.message);
        setTarget(null);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      shortcutRecording.set(false);
      syncMenuAccelerators(setMenuAccelerators, effectiveBindings(getSettings(), platform), platform);
    };
  }, [target?.action, target?.index, setMenuAccelerators]);

  const labelOfRecording = target ? ShortcutActions.find((a) => a.id === target.action)?.label : undefined;
  const line = target ? `Press the new shortcut for ${labelOfRecording} — Esc to cancel.` : (message ?? HINT);
  const builtIn = [
    ...[...reservedShortcuts(platform)].map(([binding, label]) => ({ binding, label })),
    ...editorShortcuts(platform),
  ].filter((e) => shortcutMatchesFilter(filter, e.label, [e.binding], platform));

  return (
    <div className="zorvane-settings-section">
      <div className="zorvane-settings-row">
        <input
          type="search"
          className="zorvane-settings-filter"
          placeholder="Search actions or shortcuts"
          aria-label="Search shortcuts"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
        />
        <button
          type="button"
          className="zorvane-modal-btn clickable"
          onClick={() => {
            resetAllKeyBindings();
            setMessage("All shortcuts reset to defaults.");
          }}
        >
          Reset All
        </button>
      </div>
      <div className="zorvane-settings-message" aria-live="polite">
        {line}
      </div>
      <div className="zorvane-shortcuts-list">
        {shortcutGroups.map((g) => {
          const rows = ShortcutActions.filter(
            (a) => a.category === g.category && shortcutMatchesFilter(filter, a.label, bindings.get(a.id) ?? [], platform),
          );
          if (rows.length === 0) return null;
          return (
            <div key={g.category} className="zorvane-shortcuts-group">
              <div className="zorvane-settings-heading">{g.category}</div>
              {g.hint && <div className="zorvane-settings-hint">{g.hint}</div>}
              {rows.map((a) => {
                const list = bindings.get(a.id) ?? [];
                const overridden = Object.prototype.hasOwnProperty.call(settings.keybindings, a.id);
                return (
                  <div key={a.id} className="zorvane-shortcut-row">
                    <span className="zorvane-shortcut-label">{a.label}</span>
                    <span className="zorvane-shortcut-keys">
                      {list.map((b, i) => {
                        if (target && target.action === a.id && target.index === i)
                          return (
                            <span key={`${b}-${i}`} className="zorvane-kbd zorvane-kbd-recording">
                              Press keys…
                            </span>
                          );
                        const shown = formatBinding(b, platform);
                        const others = conflictLabels(bindings, a.id, b);
                        return (
                          <span
                            key={`${b}-${i}`}
                            className={`zorvane-kbd-chip${others.length ? " zorvane-kbd-conflict" : ""}`}
                          >
                            <button
                              type="button"
                              className="zorvane-kbd clickable"
                              title={others.length ? `Click to change — conflicts with ${others.join(", ")}` : "Click to change"}
                              onClick={() => setTarget({ action: a.id, index: i })}
                            >
                              {shown}
                            </button>
                            <button
                              type="button"
                              className="zorvane-kbd-remove clickable"
                              aria-label={`Remove ${shown} from ${a.label}`}
                              onClick={() => {
                                setKeyBinding(
                                  a.id,
                                  list.filter((_, j) => j !== i),
                                );
                                setMessage(`${shown} removed from ${a.label}.`);
                              }}
                            >
                              ×
                            </button>
                          </span>
                        );
                      })}
                      {target && target.action === a.id && target.index === undefined ? (
                        <span className="zorvane-kbd zorvane-kbd-recording">Press keys…</span>
                      ) : (
                        <button
                          type="button"
                          className="zorvane-kbd-add clickable"
                          aria-label={`Add shortcut for ${a.label}`}
                          title="Add shortcut"
                          onClick={() => setTarget({ action: a.id })}
                        >
                          +
                        </button>
                      )}
                      {overridden && (
                        <button
                          type="button"
                          className="zorvane-settings-link clickable"
                          title={resetTooltip(a.id, platform)}
                          onClick={() => setKeyBinding(a.id, null)}
                        >
                          Reset
                        </button>
                      )}
                    </span>
                  </div>
                );
              })}
            </div>
          );
        })}
        {builtIn.length > 0 && (
          <div className="zorvane-shortcuts-group">
            <div className="zorvane-settings-heading">System &amp; Editor</div>
            <div className="zorvane-settings-hint">Built in, not customizable.</div>
            {builtIn.map((e) => (
              <div key={`${e.label}-${e.binding}`} className="zorvane-shortcut-row zorvane-shortcut-row-builtin">
                <span className="zorvane-shortcut-label">{e.label}</span>
                <span className="zorvane-shortcut-keys">
                  <span className="zorvane-kbd">{formatBinding(e.binding, platform)}</span>
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
