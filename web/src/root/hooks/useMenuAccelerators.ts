// The native menu shows each action's first binding: pushed at mount and
// again whenever the settings record is replaced.
import { useEffect } from "react";
import type { Page } from "../../page/types";
import { effectiveBindings, getSettings, subscribeSettings } from "../../settings/store";
import { syncMenuAccelerators } from "../../shortcuts";

export function useMenuAccelerators(page: Page): void {
  useEffect(() => {
    const push = () => syncMenuAccelerators(page.client.setMenuAccelerators, effectiveBindings(getSettings()));
    push();
    return subscribeSettings(push);
  }, [page]);
}
