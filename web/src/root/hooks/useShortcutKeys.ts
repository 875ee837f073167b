// The page's shortcuts: a key-down listener on the window in the capture
// phase, so it sees every key before the editor and any field. A bound key is
// consumed and runs its action once; an unbound key, and a formatting key
// outside an editable Markdown editor, go on untouched.
import { useEffect, useRef } from "react";
import { formattingAllowed } from "../rows/markdownRows";
import type { Page } from "../../page/types";
import { effectiveBindings, getSettings, subscribeSettings } from "../../settings/store";
import { installShortcutKeyHandler, type BindingMap } from "../../shortcuts";
import { runAction, type ActionTable } from "../actionTable";

export function useShortcutKeys(page: Page, actions: ActionTable): void {
  // Recomputed only when the settings record is replaced.
  const bindings = useRef<BindingMap>(effectiveBindings(getSettings()));
  useEffect(
    () =>
      subscribeSettings(() => {
        bindings.current = effectiveBindings(getSettings());
      }),
    [],
  );
  useEffect(
    () =>
      installShortcutKeyHandler(window, {
        bindings: () => bindings.current,
        runAction: (id) => runAction(actions, page, id),
        formattingAllowed: () => formattingAllowed(page),
      }),
    [page, actions],
  );
}
