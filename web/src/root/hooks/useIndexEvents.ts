// The back end's line-index progress and completion, applied to the tabs
// of that file that still use its index.
import { useEffect } from "react";
import { applyIndexEvent } from "../../docs/indexEvents";
import type { DocumentFields } from "../../docs/types";
import type { Page } from "../../page/types";

export function useIndexEvents(page: Page): void {
  useEffect(() => {
    const merge = (path: string, fields: DocumentFields) =>
      page.root.setDocs((list) => applyIndexEvent(list, path, fields));
    const offProgress = page.client.onLineIndexProgress((p) => merge(p.path, { indexingPercent: p.percent }));
    const offComplete = page.client.onLineIndexComplete((p) =>
      merge(p.path, { indexingPercent: null, lineCount: p.lineCount }),
    );
    return () => {
      offProgress();
      offComplete();
    };
  }, [page]);
}
