// The shortcut list's logic: assigning a recorded key, what the recorder does
// with a key, the filter and the texts of the list.
import {
  actionById,
  bindingFromEvent,
  defaultBindings,
  formatBinding,
  hasRequiredModifier,
  reservedShortcuts,
  ShortcutActions,
  type BindingMap,
  type KeyEventLike,
  type Platform,
  type ShortcutCategory,
} from "../shortcuts";

export const shortcutGroups: readonly { category: ShortcutCategory; hint?: string }[] = [
  { category: "File" },
  { category: "Find" },
  { category: "View" },
  { category: "Tabs" },
  { category: "Markdown", hint: "Active only while editing a Markdown document." },
];

export interface RecordTarget {
  action: string;
  /** The binding being replaced; absent when one is added. */
  index?: number;
}

export interface BindingChange {
  id: string;
  list: string[];
}

const labelOf = (id: string) => actionById(id)?.label ?? id;

/** The stores that assigning `binding` to the target makes, in order, and the message. */
export function planAssignment(
  bindings: BindingMap,
  target: RecordTarget,
  binding: string,
  platform: Platform,
): { changes: BindingChange[]; message: string } {
  const changes: BindingChange[] = [];
  let taken: string | null = null;
  for (const { id } of ShortcutActions) {
    if (id === target.action) continue;
    const list = bindings.get(id) ?? [];
    if (!list.includes(binding)) continue;
    changes.push({ id, list: list.filter((b) => b !== binding) });
    taken = id;
  }
  const own = [...(bindings.get(target.action) ?? [])];
  if (target.index !== undefined && target.index >= 0 && target.index < own.length) own[target.index] = binding;
  else own.push(binding);
  changes.push({ id: target.action, list: own.filter((b, i) => own.indexOf(b) === i) });
  const shown = formatBinding(binding, platform);
  const label = labelOf(target.action);
  const message =
    taken !== null
      ? `${shown} assigned to ${label} (removed from ${labelOf(taken)}).`
      : `${shown} assigned to ${label}.`;
  return { changes, message };
}

export type RecorderStep =
  | { kind: "stop" }
  | { kind: "wait" }
  | { kind: "refuse"; message: string }
  | { kind: "assign"; binding: string };

/** What the recorder does with one key press. */
export function recorderStep(e: KeyEventLike & { key?: string }, platform: Platform): RecorderStep {
  const bare = !e.ctrlKey && !e.altKey && !e.metaKey && !e.shiftKey;
  if (bare && (e.key === "Escape" || e.code === "Escape")) return { kind: "stop" };
  const binding = bindingFromEvent(e);
  if (binding === null) return { kind: "wait" };
  const shown = formatBinding(binding, platform);
  const reserved = reservedShortcuts(platform).get(binding);
  if (reserved !== undefined) return { kind: "refuse", message: `${shown} is reserved for ${reserved}.` };
  if (!hasRequiredModifier(binding, platform))
    return { kind: "refuse", message: `${shown} needs a modifier key (⌘/Ctrl, ⌥/Alt or ⌃).` };
  return { kind: "assign", binding };
}

export function shortcutMatchesFilter(filter: string, label: string, bindings: readonly string[], platform: Platform): boolean {
  const f = filter.trim().toLowerCase();
  if (f === "") return true;
  if (label.toLowerCase().includes(f)) return true;
  return bindings.some((b) => formatBinding(b, platform).toLowerCase().includes(f));
}

export function resetTooltip(id: string, platform: Platform): string {
  const defaults = defaultBindings(id, platform);
  return "Default: " + (defaults.length ? defaults.map((b) => formatBinding(b, platform)).join(", ") : "none");
}

/** Binding → the labels of every other action holding it, for showing conflicts. */
export function conflictLabels(bindings: BindingMap, id: string, binding: string): string[] {
  const out: string[] = [];
  for (const a of ShortcutActions) if (a.id !== id && bindings.get(a.id)?.includes(binding)) out.push(a.label);
  return out;
}
