// Automatic update checks run in the window "main" only, while the setting is on.
import { useEffect, useState } from "react";
import type { Page } from "../../page/types";
import { updateFlow } from "../../updates";

export function useUpdateChecks(page: Page, autoUpdateCheck: boolean): void {
  const [isMain, setIsMain] = useState(false);
  useEffect(() => {
    let live = true;
    page.client.windowLabel().then(
      (label) => live && setIsMain(label === "main"),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [page]);
  useEffect(() => {
    updateFlow.setAutoCheck(isMain && autoUpdateCheck);
    return () => updateFlow.setAutoCheck(false);
  }, [isMain, autoUpdateCheck]);
}
