import { describe, expect, it, vi } from "vitest";
import type { DownloadMessage, UpdateCheckResult } from "../backend/types";
import { CHECK_EVERY_MS, FIRST_CHECK_MS, createUpdateFlow, downloadPercent } from "./flow";

const info = { version: "0.2.0", currentVersion: "0.1.8", notes: "Faster.", pubDate: null };

function setup(over: Partial<{ check: () => Promise<UpdateCheckResult>; download: (m: (d: DownloadMessage) => void) => Promise<null>; install: () => Promise<null> }> = {}) {
  let cancelled: ((p: { installed: boolean }) => void) | null = null;
  const calls: string[] = [];
  const toasts: [string, string][] = [];
  const client = {
    updateCheck: vi.fn(async (manual: boolean) => {
      calls.push(`check ${manual}`);
      return over.check ? over.check() : ({ status: "available", update: info } as UpdateCheckResult);
    }),
    updateDownload: vi.fn(async (m: (d: DownloadMessage) => void) => {
      calls.push("download");
      if (over.download) return over.download(m);
      m({ event: "progress", downloaded: 5, total: 10 });
      m({ event: "finished" });
      return null;
    }),
    updateInstallAndRestart: vi.fn(async () => {
      calls.push("install");
      return over.install ? over.install() : null;
    }),
    onUpdateRestartCancelled: (h: (p: { installed: boolean }) => void) => {
      cancelled = h;
      return () => (cancelled = null);
    },
  };
  const flow = createUpdateFlow({
    client,
    showToast: (k, m) => toasts.push([k, m]),
    askChoice: async () => "update",
  });
  return { flow, calls, toasts, cancel: () => cancelled?.({ installed: false }) };
}

describe("update flow", () => {
  it("goes from available through the download to restarting, and back when the restart is cancelled", async () => {
    const t = setup();
    const seen: string[] = [];
    t.flow.subscribe(() => seen.push(t.flow.get().phase));
    await t.flow.check(false);
    expect(t.flow.get()).toEqual({ phase: "available", update: info });
    await t.flow.install();
    expect(seen).toEqual(["available", "downloading", "downloading", "restarting"]);
    expect(t.calls).toEqual(["check false", "download", "install"]);
    t.cancel();
    expect(t.flow.get()).toEqual({ phase: "available", update: info });
    expect(t.toasts).toEqual([["info", "Restart cancelled. Choose Update and restart when you're ready."]]);
  });

  it("answers manual checks with toasts and keeps automatic ones silent", async () => {
    const up = setup({ check: async () => ({ status: "upToDate", currentVersion: "0.1.8" }) });
    await up.flow.check(false);
    expect(up.toasts).toEqual([]);
    await up.flow.check(true);
    expect(up.toasts).toEqual([["info", "You're up to date. Zorvane 0.1.8 is the latest version."]]);
    const failing = setup({ check: async () => Promise.reject("Updates are turned off in this build.") });
    await failing.flow.check(false);
    expect(failing.toasts).toEqual([]);
    await failing.flow.check(true);
    expect(failing.toasts).toEqual([["error", "Couldn't check for updates: Updates are turned off in this build."]]);
  });

  it("drops a check while one is in flight or while downloading", async () => {
    let release: (r: UpdateCheckResult) => void = () => {};
    const t = setup({ check: () => new Promise((r) => (release = r)) });
    const first = t.flow.check(false);
    await t.flow.check(true);
    expect(t.calls).toEqual(["check false"]);
    release({ status: "available", update: info });
    await first;
    expect(t.flow.get().phase).toBe("available");
  });

  it("shows download and install failures as the error phase", async () => {
    const d = setup({ download: async () => Promise.reject(new Error("The signature verification failed")) });
    await d.flow.check(true);
    await d.flow.install();
    expect(d.flow.get()).toEqual({ phase: "error", update: info, message: "Couldn't download Zorvane 0.2.0: The signature verification failed" });
    expect(d.calls).not.toContain("install");
    const i = setup({ install: async () => Promise.reject("The update hasn't been downloaded yet.") });
    await i.flow.check(true);
    await i.flow.install();
    expect(i.flow.get()).toEqual({ phase: "error", update: info, message: "Couldn't install Zorvane 0.2.0: The update hasn't been downloaded yet." });
    i.flow.later();
    expect(i.flow.get()).toEqual({ phase: "idle" });
  });

  it("checks 5 s after automatic checks are switched on, then hourly, and stops when switched off", async () => {
    vi.useFakeTimers();
    try {
      const t = setup({ check: async () => ({ status: "skipped" }) });
      t.flow.setAutoCheck(true);
      await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
      expect(t.calls).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.calls).toEqual(["check false"]);
      await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
      expect(t.calls.length).toBe(2);
      t.flow.setAutoCheck(false);
      await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
      expect(t.calls.length).toBe(2);
      t.flow.setAutoCheck(true);
      await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS);
      expect(t.calls.length).toBe(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [5, 10, 50],
    [1, 3, 33],
    [20, 10, 100],
    [5, null, null],
    [5, 0, null],
  ])("percent of %s of %s is %s", (d, total, expected) => {
    expect(downloadPercent(d, total)).toBe(expected);
  });
});
