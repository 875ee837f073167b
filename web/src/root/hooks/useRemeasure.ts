// The editor measures its layout again when the zoom changes (the CSS
// variable is written by the settings).
import { useEffect } from "react";
import type { Page } from "../../page/types";

export function useRemeasure(page: Page, zoom: number): void {
  useEffect(() => {
    page.view()?.requestMeasure();
  }, [page, zoom]);
}
