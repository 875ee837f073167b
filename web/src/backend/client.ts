// The page's one way to the back end: a thin wrapper per command and one
// subscription per event, with fixed argument keys and failure policy.
import type {
  DefaultAppStatus,
  DialogFilter,
  DocumentBaseline,
  DownloadMessage,
  DragDropEvent,
  ExportArgs,
  HighlightResult,
  LanguageDetection,
  LineIndexComplete,
  LineIndexProgress,
  LineRange,
  LoadSessionResult,
  OpenFileResult,
  OpenItem,
  PathCompletion,
  ReadDocumentResult,
  ReplaceResult,
  SaveFileResult,
  SaveFormat,
  SaveOptions,
  SaveWindow,
  SearchFileResult,
  SearchOptions,
  SearchResume,
  SyntaxEdit,
  TabState,
  UpdateCheckResult,
} from "./types";
import type { CloseRequestEvent, Transport, Unsubscribe } from "./transport";

/** The usual string conversion of a failure value: a back-end error is its own text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return String(err);
}

export const TOO_LARGE_MARK = "file too large to load whole";

export function isTooLargeToLoad(err: unknown): boolean {
  return errorText(err).includes(TOO_LARGE_MARK);
}

/** Builds an argument object, leaving out keys whose value is undefined
 *  (absent); null stays null. */
export function shapeArgs(entries: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(entries)) if (v !== undefined) out[k] = v;
  return out;
}

/** Makes a subscription usable synchronously: ending it before the shell has
 *  answered ends it as soon as the answer arrives. A failed subscription is
 *  simply absent. */
export function settleSubscription(pending: Promise<Unsubscribe>): Unsubscribe {
  let ended = false;
  let unlisten: Unsubscribe | null = null;
  pending.then(
    (fn) => {
      if (ended) safeCall(fn);
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    if (ended) return;
    ended = true;
    if (unlisten) safeCall(unlisten);
  };
}

function safeCall(fn: () => void): void {
  try {
    fn();
  } catch {
    // the subscription is gone either way
  }
}

export interface SaveFileArgs {
  path: string;
  content: string;
  window?: SaveWindow;
  format?: SaveFormat;
  options?: SaveOptions;
  /** The record's baseline; null or absent leaves the key out. */
  baseline?: DocumentBaseline | null;
}

export interface SearchFileArgs {
  path: string;
  query: string;
  options: SearchOptions;
  startOffset?: number;
  maxMatches?: number;
  resume?: SearchResume | null;
}

export interface ReplaceInBufferArgs {
  content: string;
  query: string;
  options: SearchOptions;
  replacement: string;
  startAt: number;
  replaceAll: boolean;
}

/** Document key of the syntax commands: the tab's path, else its id. */
export function syntaxKey(doc: { id: string; path: string | null }): string {
  return doc.path ? doc.path : doc.id;
}

export function createBackendClient(t: Transport) {
  const call = <T>(cmd: string, args?: Record<string, unknown>): Promise<T> =>
    (args === undefined ? t.invoke(cmd) : t.invoke(cmd, args)) as Promise<T>;
  const fireAndForget = (cmd: string, args?: Record<string, unknown>): void => {
    try {
      call(cmd, args).catch(() => {});
    } catch {
      // sent without waiting; failures are ignored
    }
  };

  return {
    openFile: (path: string) => call<OpenFileResult>("open_file", { path }),
    readDocument: (path: string) => call<ReadDocumentResult>("read_document", { path }),
    releaseDocument: async (path: string): Promise<void> => {
      try {
        await call("release_document", { path });
      } catch {
        // the back end's registry error changes nothing for the page
      }
    },
    saveFile: (a: SaveFileArgs) =>
      call<SaveFileResult>(
        "save_file",
        shapeArgs({
          path: a.path,
          content: a.content,
          window: a.window,
          format: a.format,
          options: a.options,
          expectedBaseline: a.baseline ?? undefined,
        }),
      ),
    getLineRange: (path: string, startLine: number, endLine: number) =>
      call<LineRange>("get_line_range", { path, startLine, endLine }),
    detectLanguage: (path: string, override?: string) =>
      call<LanguageDetection>("detect_language", shapeArgs({ path, override })),
    getSyntaxHighlights: (
      key: string,
      source: string,
      range?: { startByte: number; endByte: number },
      languageOverride?: string,
    ) =>
      call<HighlightResult>(
        "get_syntax_highlights",
        shapeArgs({ path: key, source, startByte: range?.startByte, endByte: range?.endByte, languageOverride }),
      ),
    applySyntaxEdit: (key: string, newSource: string, edit: SyntaxEdit) =>
      call<HighlightResult>("apply_syntax_edit", { path: key, newSource, edit }),
    forgetSyntaxState: (key: string) => call<null>("forget_syntax_state", { path: key }),
    searchFile: (a: SearchFileArgs) =>
      call<SearchFileResult>("search_file", {
        path: a.path,
        query: a.query,
        options: a.options,
        startOffset: a.startOffset ?? 0,
        maxMatches: a.maxMatches ?? 200,
        resume: a.resume ?? null,
      }),
    replaceInBuffer: (a: ReplaceInBufferArgs) =>
      call<ReplaceResult>("replace_in_buffer", {
        content: a.content,
        query: a.query,
        options: a.options,
        replacement: a.replacement,
        startAt: a.startAt,
        replaceAll: a.replaceAll,
      }),
    reportWindowState: (label: string, tabs: TabState[], activeTabIndex: number) =>
      call<null>("report_window_state", { label, tabs, activeTabIndex }),
    saveSession: () => call<null>("save_session"),
    loadSession: () => call<LoadSessionResult>("load_session"),
    openNewWindow: (restoreIndex?: number) => call<string>("open_new_window", shapeArgs({ restoreIndex })),
    takePendingOpenFiles: () => call<OpenItem[]>("take_pending_open_files"),
    defaultAppStatus: () => call<DefaultAppStatus>("default_app_status"),
    makeDefaultApp: (ids: string[]) => call<DefaultAppStatus>("make_default_app", { ids }),
    exportDocument: (a: ExportArgs) => call<null>("export_document", shapeArgs({ ...a })),
    setMenuAccelerators: async (accelerators: Record<string, string | null>): Promise<string[]> => {
      try {
        const r = await call<unknown>("set_menu_accelerators", { accelerators });
        return Array.isArray(r) ? (r as string[]) : [];
      } catch {
        return [];
      }
    },
    syncThemeMenu: (theme: string): void => fireAndForget("sync_theme_menu", { theme }),
    syncViewMenu: (wordWrap: boolean, ruler: boolean, rulerColumn: number): void =>
      fireAndForget("sync_view_menu", { wordWrap, ruler, rulerColumn }),
    updateCheck: (manual: boolean) => call<UpdateCheckResult>("update_check", { manual }),
    updateDownload: (onMessage: (m: DownloadMessage) => void) =>
      call<null>("update_download", { onEvent: t.newChannel<DownloadMessage>(onMessage) }),
    updateInstallAndRestart: () => call<null>("update_install_and_restart"),
    quitCancelled: (): void => fireAndForget("quit_cancelled"),
    completePath: (input: string) => call<PathCompletion[]>("complete_path", { input }),
    resolveOpenPath: (input: string) => call<string>("resolve_open_path", { input }),

    onLineIndexProgress: (h: (p: LineIndexProgress) => void): Unsubscribe =>
      settleSubscription(t.listenAny("line-index-progress", (p) => h(p as LineIndexProgress))),
    onLineIndexComplete: (h: (p: LineIndexComplete) => void): Unsubscribe =>
      settleSubscription(t.listenAny("line-index-complete", (p) => h(p as LineIndexComplete))),
    onMenuAction: (h: (id: string) => void): Unsubscribe =>
      settleSubscription(t.listenWindow("menu-action", (p) => h(String(p)))),
    onOpenFiles: (h: (items: OpenItem[]) => void): Unsubscribe =>
      settleSubscription(t.listenWindow("open-files", (p) => h(Array.isArray(p) ? (p as OpenItem[]) : []))),
    onUpdateRestartCancelled: (h: (p: { installed: boolean }) => void): Unsubscribe =>
      settleSubscription(t.listenAny("update-restart-cancelled", (p) => h(p as { installed: boolean }))),

    windowLabel: () => t.windowLabel(),
    closeWindow: () => t.closeWindow(),
    destroyWindow: () => t.destroyWindow(),
    onCloseRequested: (h: (e: CloseRequestEvent) => void | Promise<void>): Unsubscribe =>
      settleSubscription(t.onCloseRequested(h)),
    onDragDrop: (h: (e: DragDropEvent) => void): Unsubscribe => settleSubscription(t.onDragDrop(h)),
    openDialog: () => t.openDialog({ multiple: false, directory: false }),
    saveDialog: (defaultPath?: string, filters?: DialogFilter[]) =>
      t.saveDialog(shapeArgs({ defaultPath, filters }) as { defaultPath?: string; filters?: DialogFilter[] }),
    assetUrl: (path: string) => t.assetUrl(path),
  };
}

export type BackendClient = ReturnType<typeof createBackendClient>;
