// Native menu actions addressed to this window run through the action table.
import { useEffect } from "react";
import type { Page } from "../../page/types";
import { runAction, type ActionTable } from "../actionTable";

export function useMenuActions(page: Page, actions: ActionTable): void {
  useEffect(() => page.client.onMenuAction((id) => runAction(actions, page, id)), [page, actions]);
}
