// From keys to actions: the lookup, the page-wide key handler and the native
// menu's accelerators.
import { actionIds, formattingActionIds } from "./actions";
import { bindingFromEvent, detectPlatform, toMenuAccelerator, type Platform } from "./bindings";

/** Action id → its bindings (canonical), for every action in table order. */
export type BindingMap = ReadonlyMap<string, readonly string[]>;

/** The first action in table order whose list holds the binding. */
export function actionForBinding(binding: string, bindings: BindingMap): string | null {
  for (const id of actionIds) {
    if (bindings.get(id)?.includes(binding)) return id;
  }
  return null;
}

/** Bindings that more than one action holds: binding → the actions, in table order. */
export function bindingConflicts(bindings: BindingMap): Map<string, string[]> {
  const holders = new Map<string, string[]>();
  for (const id of actionIds) {
    for (const b of new Set(bindings.get(id) ?? [])) {
      const list = holders.get(b);
      if (list) list.push(id);
      else holders.set(b, [id]);
    }
  }
  for (const [b, ids] of holders) if (ids.length < 2) holders.delete(b);
  return holders;
}

// Set by the shortcut recorder while it waits for keys; the key handler then stands aside.
let recording = false;
export const shortcutRecording = {
  get: (): boolean => recording,
  set: (on: boolean): void => {
    recording = on;
  },
};

export interface KeyHandlerDeps {
  /** The current effective bindings. */
  bindings: () => BindingMap;
  runAction: (id: string) => void;
  /** True only while an editable Markdown editor has the keyboard focus. */
  formattingAllowed: () => boolean;
}

/**
 * The page's keydown listener, for the window in the capture phase: it sees a
 * key before the editor and every other element, so a shortcut runs once,
 * whatever has the focus.
 */
export function shortcutKeyHandler(deps: KeyHandlerDeps): (e: KeyboardEvent) => void {
  return (e) => {
    if (shortcutRecording.get()) return;
    const binding = bindingFromEvent(e);
    if (binding === null) return;
    const id = actionForBinding(binding, deps.bindings());
    if (id === null) return;
    if (formattingActionIds.has(id) && !deps.formattingAllowed()) return;
    e.preventDefault();
    e.stopPropagation();
    deps.runAction(id);
  };
}

export function installShortcutKeyHandler(target: Pick<Window, "addEventListener" | "removeEventListener">, deps: KeyHandlerDeps): () => void {
  const handler = shortcutKeyHandler(deps);
  target.addEventListener("keydown", handler, true);
  return () => target.removeEventListener("keydown", handler, true);
}

/**
 * The accelerator text of each action's first binding, or null. A binding that
 * an earlier action of the table also holds runs that earlier action, so the
 * later one shows no accelerator rather than a key that would not run it.
 */
export function menuAccelerators(bindings: BindingMap | null, platform: Platform = detectPlatform()): Record<string, string | null> {
  const out: Record<string, string | null> = {};
  for (const id of actionIds) {
    const first = bindings?.get(id)?.[0];
    out[id] =
      first !== undefined && bindings && actionForBinding(first, bindings) === id ? toMenuAccelerator(first, platform) : null;
  }
  return out;
}

export type SetMenuAccelerators = (accelerators: Record<string, string | null>) => Promise<string[]>;

/** Pushes the accelerators to the native menu; nothing waits for it. */
export function syncMenuAccelerators(send: SetMenuAccelerators, bindings: BindingMap | null, platform?: Platform): void {
  void send(menuAccelerators(bindings, platform)).then(
    (rejected) => {
      if (Array.isArray(rejected) && rejected.length > 0)
        console.warn("[Zorvane] menu rejected accelerators for:", rejected);
    },
    () => {},
  );
}
