// Keeps the native View menu's check marks in step with the active tab:
// at mount, on every change while the page has the focus, and whenever the
// window gains the focus.
import { useEffect, useRef } from "react";
import type { Page } from "../../page/types";

export interface ViewMenuState {
  wordWrap: boolean;
  ruler: boolean;
  rulerColumn: number;
}

export function useViewMenuSync(page: Page, state: ViewMenuState): void {
  const first = useRef(true);
  const latest = useRef(state);
  latest.current = state;
  useEffect(() => {
    const send = () => {
      const v = latest.current;
      page.client.syncViewMenu(v.wordWrap, v.ruler, v.rulerColumn);
    };
    if (first.current || document.hasFocus()) send();
    first.current = false;
    window.addEventListener("focus", send);
    return () => window.removeEventListener("focus", send);
  }, [page, state.wordWrap, state.ruler, state.rulerColumn]);
}
