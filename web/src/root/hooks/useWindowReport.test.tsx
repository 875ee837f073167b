// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Page } from "../../page/types";
import { useWindowReport } from "./useWindowReport";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function fakePage(restored: boolean) {
  const calls: string[] = [];
  const page = {
    startup: { restored },
    root: { windowState: () => ({ label: "main", tabs: [], activeTabIndex: 0 }) },
    client: {
      reportWindowState: () => {
        calls.push("report");
        return Promise.resolve(null);
      },
      saveSession: () => {
        calls.push("save");
        return Promise.resolve(null);
      },
    },
  } as unknown as Page;
  return { page, calls };
}

function Probe(props: { page: Page; pathsKey: string; activeId: string }) {
  useWindowReport(props.page, props.pathsKey, props.activeId);
  return null;
}

describe("useWindowReport", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("reports and saves every 30 s, afresh after the active tab changes; reports on a path change", async () => {
    const { page, calls } = fakePage(true);
    const root = createRoot(document.createElement("div"));
    await act(async () => root.render(<Probe page={page} pathsKey="/a" activeId="doc-1" />));
    expect(calls).toEqual([]);
    await act(async () => vi.advanceTimersByTime(20_000));
    await act(async () => root.render(<Probe page={page} pathsKey="/a" activeId="doc-2" />));
    await act(async () => vi.advanceTimersByTime(20_000));
    expect(calls).toEqual([]); // the period restarted with the new active tab
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(calls).toEqual(["report", "save"]);
    await act(async () => root.render(<Probe page={page} pathsKey={"/a\n/b"} activeId="doc-2" />));
    expect(calls).toEqual(["report", "save", "report"]);
    window.dispatchEvent(new Event("beforeunload"));
    await act(async () => {});
    expect(calls).toEqual(["report", "save", "report", "report", "save"]);
    await act(async () => root.unmount());
  });

  it("sends nothing before the restore has finished", async () => {
    const { page, calls } = fakePage(false);
    const root = createRoot(document.createElement("div"));
    await act(async () => root.render(<Probe page={page} pathsKey="" activeId="doc-1" />));
    await act(async () => root.render(<Probe page={page} pathsKey="/x" activeId="doc-1" />));
    await act(async () => vi.advanceTimersByTime(60_000));
    window.dispatchEvent(new Event("beforeunload"));
    expect(calls).toEqual([]);
    await act(async () => root.unmount());
  });
});
