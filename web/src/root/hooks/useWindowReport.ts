// The window's reports to the back end: every 30 s and at unload with a
// session save, and without one whenever the set of tab paths changes.
import { useEffect, useRef } from "react";
import type { Page } from "../../page/types";
import { reportWindowState } from "../windowReport";

const REPORT_INTERVAL_MS = 30_000;

/** `pathsKey`: the tabs' paths joined by a line feed. The 30 s period starts
 *  afresh whenever the active tab changes. */
export function useWindowReport(page: Page, pathsKey: string, activeId: string): void {
  useEffect(() => {
    const timer = setInterval(() => reportWindowState(page, true), REPORT_INTERVAL_MS);
    const onUnload = () => reportWindowState(page, true);
    window.addEventListener("beforeunload", onUnload);
    return () => {
      clearInterval(timer);
      window.removeEventListener("beforeunload", onUnload);
    };
  }, [page, activeId]);

  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    reportWindowState(page, false);
  }, [page, pathsKey]);
}
