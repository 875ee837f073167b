// Files dropped on the window are opened; enter, over and leave are ignored.
import { useEffect } from "react";
import type { Page } from "../../page/types";
import { openPaths } from "../opening";

export function useDroppedFiles(page: Page): void {
  useEffect(
    () =>
      page.client.onDragDrop((e) => {
        if (e.type === "drop") openPaths(page, e.paths, "dropped file");
      }),
    [page],
  );
}
