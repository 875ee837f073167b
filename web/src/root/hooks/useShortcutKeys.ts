// The page's shortcuts: a key-down listener on the window in the capture
// phase; a bound key is consumed and runs its action.
import { useEffect } from "react";
import type { Page } from "../../page/types";
import { runAction, type ActionTable } from "../actionTable";
import { bindingFromEvent, coreBindings } from "../keys";

export function useShortcutKeys(page: Page, actions: ActionTable): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = coreBindings[bindingFromEvent(e)];
      if (!action) return;
      e.preventDefault();
      e.stopPropagation();
      runAction(actions, page, action);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [page, actions]);
}
