// The editor measures its layout again when the fonts or the zoom change (the
// CSS variables are written by the settings).
import { useEffect } from "react";
import type { Page } from "../../page/types";
import type { EditorFonts } from "../../settings/store";

export function useRemeasure(page: Page, fonts: EditorFonts, zoom: number): void {
  useEffect(() => {
    page.view()?.requestMeasure();
  }, [page, fonts, zoom]);
}
