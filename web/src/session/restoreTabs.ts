// Restores one stored window's tabs into the window's tab list: files read
// whole one after another, placeholders for files that are gone or cannot be
// read, and files too large to read whole reopened afterwards through the
// ordinary open flow and moved back to their stored places.
import { errorText, isTooLargeToLoad } from "../backend/client";
import type { LanguageDetection, ReadDocumentResult, RestoredTab } from "../backend/types";
import { countLines, fileExtension, guessMode, samePath, titleFromPath } from "../docs/paths";
import { newDocumentRecord, readWarnings } from "../docs/records";
import type { DocumentRecord, EditorMode } from "../docs/types";
import type { RootApi } from "../state/api";
import type { ToastKind } from "../ui/dialogs";
import { mergeRestoredDocs, reorderBySession } from "./merge";
import { notFoundPlaceholder, unreadablePlaceholder } from "./placeholders";

export interface StoredWindow {
  tabs: readonly RestoredTab[];
  activeTabIndex: number;
}

export interface RestoreDeps {
  root: Pick<RootApi, "getDocs" | "getActiveId" | "setDocs" | "setActiveId" | "getSettings">;
  client: {
    readDocument(path: string): Promise<ReadDocumentResult>;
    detectLanguage(path: string): Promise<LanguageDetection>;
  };
  showToast(kind: ToastKind, message: string): number;
  openDocument(path: string, options: { activate?: boolean }): Promise<void>;
}

const MODES: readonly string[] = ["plaintext", "markdown", "code"];

function storedMode(tab: RestoredTab, path: string): EditorMode {
  return MODES.includes(tab.mode) ? (tab.mode as EditorMode) : guessMode(path);
}

type Read = { ok: true; reply: ReadDocumentResult } | { ok: false; err: unknown };

export async function restoreWindowTabs(
  deps: RestoreDeps,
  stored: StoredWindow,
  cancelled: () => boolean,
): Promise<void> {
  const { root, client } = deps;
  const activePath = stored.tabs[stored.activeTabIndex]?.path ?? null;
  const records: DocumentRecord[] = [];
  const large: string[] = [];

  for (const tab of stored.tabs) {
    if (cancelled()) break;
    const path = tab.path;
    if (!path) continue;
    const base = newDocumentRecord(root.getSettings());
    if (!tab.exists) {
      records.push(notFoundPlaceholder(base, path));
      continue;
    }
    const name = titleFromPath(path);
    const [read, detected] = await Promise.all([
      client.readDocument(path).then(
        (reply): Read => ({ ok: true, reply }),
        (err): Read => ({ ok: false, err }),
      ),
      client.detectLanguage(path).catch(() => null),
    ]);
    if (!read.ok) {
      if (isTooLargeToLoad(read.err)) large.push(path);
      else records.push(unreadablePlaceholder(base, path, errorText(read.err)));
      continue;
    }
    const reply = read.reply;
    for (const w of readWarnings(name, reply)) deps.showToast(w.kind, w.message);
    const mode = storedMode(tab, path);
    records.push({
      ...base,
      path,
      title: name,
      content: reply.text,
      encoding: reply.encoding,
      encodingId: reply.encodingId,
      lineEnding: reply.lineEnding,
      baseline: reply.baseline ?? null,
      sizeBytes: reply.sizeBytes,
      lineCount: countLines(reply.text),
      mode,
      language: detected?.language || fileExtension(path) || "plaintext",
      languageCandidates: mode === "code" && detected ? detected.candidates.map((c) => c.language) : [],
      cursorLine: tab.cursorLine,
      cursorColumn: tab.cursorColumn,
      scrollTop: tab.scrollTop,
    });
  }

  let restoredActiveId = root.getActiveId();
  if (!cancelled() && records.length > 0) {
    const storedActive = activePath === null ? -1 : records.findIndex((r) => samePath(r.path, activePath));
    const merged = mergeRestoredDocs(root.getDocs(), records, storedActive, root.getActiveId());
    root.setDocs(merged.docs);
    root.setActiveId(merged.activeId);
    restoredActiveId = merged.activeId;
  }

  for (const path of large) {
    if (cancelled()) break;
    const activate = samePath(path, activePath) && root.getActiveId() === restoredActiveId;
    try {
      await deps.openDocument(path, { activate });
    } catch (err) {
      deps.showToast("error", `Couldn't reopen ${titleFromPath(path)}: ${errorText(err)}`);
    }
  }
  if (large.length > 0 && !cancelled()) {
    const paths = stored.tabs.map((t) => t.path);
    root.setDocs((docs) => reorderBySession(docs, paths));
  }
}
