// The window's close request goes to the close guard, registered once: it
// reads the current tabs when a request comes, so no moment is unguarded.
import { useEffect } from "react";
import type { Page } from "../../page/types";

export function useCloseGuard(page: Page): void {
  useEffect(() => page.closeGuard.register(), [page]);
}
