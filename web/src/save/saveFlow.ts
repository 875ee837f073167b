// Writes a tab to disk through the back end and brings the tab up to date
// from the reply. A whole document is sent whole; a large file's window is
// sent with its bounds and its lines as read, and spliced into the file.
import { errorText } from "../backend/client";
import type { DocumentBaseline, ReadDocumentResult, SaveFileResult, SaveOptions, SaveWindow } from "../backend/types";
import type { SaveFileArgs } from "../backend/client";
import { formatFromReply, saveFormatOf } from "../docs/encodingNames";
import { countLines, titleFromPath } from "../docs/paths";
import { isBinaryText, readWarnings, saveRefusal } from "../docs/records";
import type { DocumentFields, DocumentRecord } from "../docs/types";
import type { RootApi } from "../state/api";
import type { ChoiceOption, ToastKind } from "../ui/dialogs";
import { windowFromSave } from "../largefile/splicer";
import { parseSaveError } from "./parseSaveError";

export const NOT_LOADED_YET = "this large file hasn't finished loading yet";
export const WINDOW_SAVE_RUNNING = "a save of this file is already in progress";
export const NO_SAVED_WINDOW = "the backend did not report the saved window";

export interface SaveFlowDeps {
  root: RootApi;
  client: {
    saveFile(a: SaveFileArgs): Promise<SaveFileResult>;
    readDocument(path: string): Promise<ReadDocumentResult>;
    saveDialog(defaultPath?: string): Promise<string | null>;
  };
  showToast(kind: ToastKind, message: string): number;
  askChoice(title: string, body: string, choices: ChoiceOption[], cancelLabel?: string): Promise<string>;
}

/** Key of the single-flight table: one save per (tab, target path). */
export function saveFlightKey(id: string, path: string): string {
  return `${id}\u0000${path}`;
}

export function createSaveFlow(deps: SaveFlowDeps) {
  const { root, client } = deps;
  const inFlight = new Map<string, Promise<boolean>>();
  const windowSaves = root.perDoc.windowSaveInProgress;

  /** Merges fields into the tab with this id, only while it still has `path`. */
  const updateIfStill = (id: string, path: string | null, fields: (cur: DocumentRecord) => DocumentFields): void => {
    root.setDocs((list) => {
      const i = list.findIndex((d) => d.id === id);
      if (i < 0 || list[i].path !== path) return list;
      const next = [...list];
      next[i] = { ...list[i], ...fields(list[i]) };
      return next;
    });
  };

  const performSave = async (record: DocumentRecord, path: string, options: SaveOptions): Promise<void> => {
    const latest = root.getDoc(record.id) ?? record;
    const refusal = saveRefusal(latest);
    if (refusal) throw new Error(refusal);
    const oldPath = latest.path;
    const rename: DocumentFields = path !== oldPath ? { path, title: titleFromPath(path) } : {};
    const format = saveFormatOf(latest);
    const baseline: DocumentBaseline | null = latest.baseline ?? null;

    if (!latest.degraded) {
      const content = latest.content;
      const reply = await client.saveFile({ path, content, format, options, baseline });
      updateIfStill(latest.id, oldPath, (cur) => ({
        ...rename,
        dirty: cur.content !== content,
        ...formatFromReply(reply),
        baseline: reply.baseline ?? null,
        sizeBytes: reply.sizeBytes,
      }));
      return;
    }

    if (!latest.path || latest.windowOriginal === null) throw new Error(NOT_LOADED_YET);
    if (windowSaves.has(latest.id)) throw new Error(WINDOW_SAVE_RUNNING);
    const content = latest.content;
    const start = latest.windowStart;
    const window: SaveWindow = { startLine: start, endLine: latest.windowEnd, expectedLines: [...latest.windowOriginal] };
    if (latest.path !== path) window.sourcePath = latest.path;
    windowSaves.add(latest.id);
    try {
      const reply = await client.saveFile({ path, content, window, format, baseline });
      if (!reply.window) throw new Error(NO_SAVED_WINDOW);
      const saved = windowFromSave(start, content, reply.window.regionLines);
      const region = reply.window;
      updateIfStill(latest.id, oldPath, (cur) => ({
        ...rename,
        ...formatFromReply(reply),
        baseline: reply.baseline ?? null,
        dirty: cur.content !== content,
        sizeBytes: reply.sizeBytes,
        lineCount: region.lineCount ?? null,
        indexingPercent: region.indexComplete ? null : 0,
        windowStart: saved.window.start,
        windowEnd: saved.window.end,
        windowOriginal: saved.original,
        fileGeneration: cur.fileGeneration + 1,
      }));
    } finally {
      windowSaves.delete(latest.id);
    }
  };

  const reloadFromDisk = async (id: string): Promise<void> => {
    const rec = root.getDoc(id);
    if (!rec || !rec.path || rec.degraded) return;
    const path = rec.path;
    let reply: ReadDocumentResult;
    try {
      reply = await client.readDocument(path);
    } catch (err) {
      deps.showToast("error", `Couldn't reload ${rec.title}: ${errorText(err)}`);
      return;
    }
    const lines = countLines(reply.text);
    updateIfStill(id, path, () => ({
      content: reply.text,
      ...formatFromReply(reply),
      baseline: reply.baseline ?? null,
      sizeBytes: reply.sizeBytes,
      windowStart: 0,
      windowEnd: lines,
      // the whole text is in: its line count is the text's
      lineCount: lines,
      indexingPercent: null,
      dirty: false,
      binary: isBinaryText(reply.encodingId, reply.text),
    }));
    root.getEditor()?.resetHistory(id);
    const title = root.getDoc(id)?.title ?? rec.title;
    for (const w of readWarnings(title, reply)) deps.showToast(w.kind, w.message);
  };

  const saveWithRetries = async (id: string, path: string, optionsIn: SaveOptions): Promise<boolean> => {
    const options: SaveOptions = { ...optionsIn };
    for (;;) {
      const rec = root.getDoc(id);
      if (!rec) return false;
      try {
        await performSave(rec, path, options);
        return true;
      } catch (failure) {
        const err = parseSaveError(failure);
        if (err.kind === "changed-on-disk" && !options.overwrite) {
          const answer = await deps.askChoice(
            `“${rec.title}” changed on disk`,
            "This file was modified (by another program, or saved from another Zorvane window) after this tab read it. Overwrite it with your version, or reload the version on disk? Reloading discards your unsaved changes in this tab.",
            [
              { id: "reload", label: "Reload from Disk", destructive: true },
              { id: "overwrite", label: "Overwrite", primary: true },
            ],
          );
          if (answer === "overwrite") {
            options.overwrite = true;
            continue;
          }
          if (answer === "reload") await reloadFromDisk(id);
          return false;
        }
        if (err.kind === "lossy-decode" && !options.acceptLossy) {
          const answer = await deps.askChoice(
            `“${rec.title}” has invalid characters`,
            "Some bytes in this file aren't valid in its encoding (they show as �). Saving will replace them with that character permanently.",
            [{ id: "save", label: "Save Anyway", primary: true, destructive: true }],
          );
          if (answer !== "save") return false;
          options.acceptLossy = true;
          continue;
        }
        if (err.kind === "encoding-change" && !options.allowEncodingChange) {
          const answer = await deps.askChoice(
            `“${rec.title}” can't be saved as ${rec.encoding}`,
            `${err.message} Save it as UTF-8 instead? Programs that expect ${rec.encoding} may then show its accented letters incorrectly.`,
            [{ id: "utf8", label: "Save as UTF-8", primary: true }],
          );
          if (answer !== "utf8") return false;
          options.allowEncodingChange = true;
          continue;
        }
        deps.showToast("error", `Save failed: ${err.message}`);
        return false;
      }
    }
  };

  const saveSingleFlight = (id: string, path: string, options: SaveOptions = {}): Promise<boolean> => {
    const key = saveFlightKey(id, path);
    const running = inFlight.get(key);
    if (running) return running;
    const run = saveWithRetries(id, path, options).finally(() => {
      if (inFlight.get(key) === run) inFlight.delete(key);
    });
    inFlight.set(key, run);
    return run;
  };

  const activeId = () => root.getActiveDoc().id;

  /** The tab when it exists and may be saved; a refusal is shown. */
  const savable = (id: string): DocumentRecord | null => {
    const rec = root.getDoc(id);
    if (!rec) return null;
    const refusal = saveRefusal(rec);
    if (refusal) {
      deps.showToast("error", refusal);
      return null;
    }
    return rec;
  };

  const saveDocumentAs = async (id: string = activeId()): Promise<boolean> => {
    const rec = savable(id);
    if (!rec) return false;
    let chosen: string | null;
    try {
      chosen = await client.saveDialog(rec.path ?? rec.title);
    } catch (err) {
      deps.showToast("error", `Save failed: ${errorText(err)}`);
      return false;
    }
    if (typeof chosen !== "string" || chosen === "") return false;
    return saveSingleFlight(id, chosen, { overwrite: true });
  };

  const saveDocument = async (id: string = activeId()): Promise<boolean> => {
    const rec = savable(id);
    if (!rec) return false;
    if (rec.path) return saveSingleFlight(id, rec.path, {});
    return saveDocumentAs(id);
  };

  return { saveDocument, saveDocumentAs, saveSingleFlight, saveWithRetries, performSave, reloadFromDisk };
}

export type SaveFlow = ReturnType<typeof createSaveFlow>;
