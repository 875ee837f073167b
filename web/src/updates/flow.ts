// The page's side of the self-update: automatic and manual checks, one
// offered release from "available" through the download to the restart.
import type { DownloadMessage, UpdateCheckResult } from "../backend/types";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  notes: string | null;
  pubDate: string | null;
}

export type UpdateState =
  | { phase: "idle" }
  | { phase: "available"; update: UpdateInfo }
  | { phase: "downloading"; update: UpdateInfo; downloaded: number; total: number | null }
  | { phase: "restarting"; update: UpdateInfo }
  | { phase: "error"; update: UpdateInfo; message: string };

export interface UpdateClient {
  updateCheck(manual: boolean): Promise<UpdateCheckResult>;
  updateDownload(onMessage: (m: DownloadMessage) => void): Promise<null>;
  updateInstallAndRestart(): Promise<null>;
  onUpdateRestartCancelled(h: (p: { installed: boolean }) => void): () => void;
}

export interface UpdateFlowDeps {
  client: UpdateClient;
  showToast: (kind: "info" | "error", message: string) => void;
  askChoice: (
    title: string,
    body: string,
    choices: { id: string; label: string; primary?: boolean }[],
    cancelLabel?: string,
  ) => Promise<string>;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  clearTimeout?: (h: unknown) => void;
  setInterval?: (fn: () => void, ms: number) => unknown;
  clearInterval?: (h: unknown) => void;
}

export const FIRST_CHECK_MS = 5_000;
export const CHECK_EVERY_MS = 3_600_000;

export function failureText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/** Whole percent of the download, at most 100; null when the total is unknown. */
export function downloadPercent(downloaded: number, total: number | null): number | null {
  if (typeof total !== "number" || total === 0) return null;
  return Math.min(100, Math.floor((downloaded / total) * 100));
}

export function createUpdateFlow(deps: UpdateFlowDeps) {
  const setT = deps.setTimeout ?? ((fn, ms) => globalThis.setTimeout(fn, ms));
  const clearT = deps.clearTimeout ?? ((h) => globalThis.clearTimeout(h as number));
  const setI = deps.setInterval ?? ((fn, ms) => globalThis.setInterval(fn, ms));
  const clearI = deps.clearInterval ?? ((h) => globalThis.clearInterval(h as number));
  let state: UpdateState = { phase: "idle" };
  let inFlight = false;
  let timers: { first: unknown; every: unknown } | null = null;
  const listeners = new Set<() => void>();
  const set = (s: UpdateState) => {
    state = s;
    for (const l of listeners) l();
  };

  async function check(manual: boolean): Promise<void> {
    if (inFlight) return;
    if (state.phase === "downloading" || state.phase === "restarting") return;
    inFlight = true;
    try {
      const r = await deps.client.updateCheck(manual);
      if (r.status === "available") {
        set({ phase: "available", update: r.update as UpdateInfo });
      } else if (r.status === "upToDate" && manual) {
        set({ phase: "idle" });
        deps.showToast("info", `You're up to date. Zorvane ${String(r.currentVersion)} is the latest version.`);
      }
    } catch (err) {
      if (manual) deps.showToast("error", `Couldn't check for updates: ${failureText(err)}`);
    } finally {
      inFlight = false;
    }
  }

  async function install(): Promise<void> {
    if (state.phase !== "available" && state.phase !== "error") return;
    const update = state.update;
    set({ phase: "downloading", update, downloaded: 0, total: null });
    try {
      await deps.client.updateDownload((m) => {
        if (m.event === "progress" && state.phase === "downloading")
          set({ phase: "downloading", update, downloaded: m.downloaded, total: m.total });
      });
    } catch (err) {
      set({ phase: "error", update, message: `Couldn't download Zorvane ${update.version}: ${failureText(err)}` });
      return;
    }
    set({ phase: "restarting", update });
    try {
      await deps.client.updateInstallAndRestart();
    } catch (err) {
      set({ phase: "error", update, message: `Couldn't install Zorvane ${update.version}: ${failureText(err)}` });
    }
  }

  function later(): void {
    if (state.phase === "available" || state.phase === "error") set({ phase: "idle" });
  }

  async function showReleaseNotes(): Promise<void> {
    if (state.phase !== "available" && state.phase !== "error") return;
    const u = state.update;
    const answer = await deps.askChoice(
      `What's new in Zorvane ${u.version}`,
      u.notes ?? "",
      [{ id: "update", label: "Update and Restart", primary: true }],
      "Close",
    );
    if (answer === "update") await install();
  }

  const unsubscribe = deps.client.onUpdateRestartCancelled(() => {
    if (state.phase !== "restarting") return;
    set({ phase: "available", update: state.update });
    deps.showToast("info", "Restart cancelled. Choose Update and restart when you're ready.");
  });

  function setAutoCheck(on: boolean): void {
    if (timers) {
      clearT(timers.first);
      clearI(timers.every);
      timers = null;
    }
    if (on)
      timers = {
        first: setT(() => void check(false), FIRST_CHECK_MS),
        every: setI(() => void check(false), CHECK_EVERY_MS),
      };
  }

  return {
    get: () => state,
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    check,
    install,
    later,
    showReleaseNotes,
    setAutoCheck,
    dispose: () => {
      setAutoCheck(false);
      unsubscribe();
    },
  };
}

export type UpdateFlow = ReturnType<typeof createUpdateFlow>;
