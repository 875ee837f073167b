// Tab operations and the open flow. They act on the root's tab list through
// its synchronous mirrors, so overlapping flows always see the latest tabs.
import type { BackendClient } from "../backend/client";
import { errorText } from "../backend/client";
import type { OpenItem, ReadDocumentResult } from "../backend/types";
import type { RootApi } from "../state/api";
import type { ToastKind, UnsavedAnswer } from "../ui/dialogs";
import { countLines, samePath, titleFromPath } from "../docs/paths";
import {
  binaryNotice,
  ClosedTabStack,
  isBinaryText,
  isPristineUntitled,
  newDocumentRecord,
  nextDocId,
  openConstants,
  readWarnings,
} from "../docs/records";
import { markOpen } from "../docs/openMarks";
import type { DocumentRecord } from "../docs/types";

export interface TabsContext {
  root: RootApi;
  client: BackendClient;
  showToast(kind: ToastKind, message: string): number;
  askUnsaved(title: string, stillAsked?: () => boolean): Promise<UnsavedAnswer>;
  /** The save flow: true when the tab was saved. */
  saveDocument(id: string): Promise<boolean>;
  closedTabs: ClosedTabStack;
  /** How long a new tab waits for its first text before it shows as loading. */
  loadingTabDelayMs?: number;
}

export function findOpenDoc(docs: readonly DocumentRecord[], path: string): DocumentRecord | undefined {
  return docs.find((d) => d.placeholder === null && samePath(d.path, path));
}

export interface OpenOptions {
  activate?: boolean;
}

interface WaitingTab {
  record: DocumentRecord;
  path: string;
  activate: boolean;
  /** What the tab is placed with; null until its first text or its delay. */
  fields: Partial<DocumentRecord> | null;
  state: "waiting" | "placed" | "lost";
  then: (() => void)[];
  timer: ReturnType<typeof setTimeout> | 0;
  settle: () => void;
}

export function createTabOperations(ctx: TabsContext) {
  const { root, client } = ctx;
  const fresh = () => newDocumentRecord(root.getSettings());

  const newTab = (): void => {
    const r = fresh();
    root.setDocs((docs) => [...docs, r]);
    root.activateTab(r.id);
  };

  const selectTab = (id: string): void => root.selectTab(id);
  const activateTab = (id: string): void => root.activateTab(id);

  const reorderTabs = (from: number, to: number): void => {
    root.setDocs((docs) => {
      if (from < 0 || from >= docs.length || from === to) return docs;
      const next = [...docs];
      const [moved] = next.splice(from, 1);
      next.splice(Math.max(0, Math.min(to, next.length)), 0, moved);
      return next;
    });
  };

  const setMode = (mode: DocumentRecord["mode"]): void => {
    const active = root.getActiveDoc();
    const id = active.id;
    root.updateDoc(id, { mode });
    if (mode === "code" && active.path) {
      client.detectLanguage(active.path).then(
        (r) => root.updateDoc(id, { languageCandidates: r.candidates.map((c) => c.language) }),
        () => {},
      );
    }
  };

  const closeWindow = async (): Promise<boolean> => {
    try {
      await client.closeWindow();
      return true;
    } catch {
      return false;
    }
  };

  /** A degraded tab holds the back end's document for its window; give it
   *  back when no other tab needs it. */
  const releaseIfUnused = (record: DocumentRecord): void => {
    if (!record.degraded || !record.path) return;
    const path = record.path;
    if (root.getDocs().some((d) => d.id !== record.id && d.placeholder === null && samePath(d.path, path))) return;
    void client.releaseDocument(path);
  };

  const placeRecord = (record: DocumentRecord, path: string, activate: boolean): void => {
    const docs = root.getDocs();
    const activeBefore = root.getActiveDoc();
    const placeholderIdx = docs.findIndex((d) => d.placeholder !== null && samePath(d.path, path));
    let next: DocumentRecord[];
    let replacedPristine = false;
    if (placeholderIdx >= 0) {
      next = [...docs];
      next[placeholderIdx] = record;
    } else if (docs.length === 1 && isPristineUntitled(docs[0])) {
      next = [record];
      replacedPristine = true;
    } else {
      next = [...docs, record];
    }
    const forced =
      (activeBefore.placeholder !== null && samePath(activeBefore.path, path)) ||
      (replacedPristine && activeBefore.id === docs[0].id);
    root.setDocs(next);
    // The tab that is left keeps its scroll position, unless the new record took its place.
    const leftStays = next.some((d) => d.id === activeBefore.id);
    if (leftStays && (activate || forced)) root.activateTab(record.id);
    else if (!leftStays) root.setActiveId(record.id);
  };

  const showReadWarnings = (title: string, reply: ReadDocumentResult): void => {
    for (const w of readWarnings(title, reply)) ctx.showToast(w.kind, w.message);
  };

  /** New tabs waiting for their first text, in the order their open_file
   *  replies came: each is placed with its first text, or as loading once
   *  its delay passed, and never before the tabs ahead of it, so that tabs
   *  keep the order of their opens. Placed at once, a tab is laid out and
   *  painted empty just before its text replaces it, and the text's reply
   *  waits behind that paint. */
  const waitingTabs: WaitingTab[] = [];

  const placeWaitingTabs = (): void => {
    while (waitingTabs.length > 0 && waitingTabs[0].fields !== null) {
      const t = waitingTabs.shift()!;
      clearTimeout(t.timer);
      // another open of the same path may have placed its tab meanwhile
      const raced = findOpenDoc(root.getDocs(), t.path);
      if (raced) {
        t.state = "lost";
        activateTab(raced.id);
      } else {
        placeRecord({ ...t.record, ...t.fields }, t.path, t.activate);
        t.state = "placed";
        markOpen("placed");
        for (const f of t.then) f();
      }
      t.then = [];
      t.settle();
    }
  };

  const waitForFirstText = (record: DocumentRecord, path: string, activate: boolean, delayMs: number) => {
    let settle = () => {};
    const settled = new Promise<void>((r) => (settle = r));
    const t: WaitingTab = { record, path, activate, fields: null, state: "waiting", then: [], timer: 0, settle };
    t.timer = setTimeout(() => {
      t.fields ??= {};
      placeWaitingTabs();
    }, delayMs);
    waitingTabs.push(t);
    const still = () => root.getDoc(record.id);
    return {
      state: () => t.state,
      /** Gives the tab `fields`: at once when it is shown, else with its
       *  placing; `then` runs once they are in. Resolves when that happened
       *  or another tab of the path took this one's place. */
      apply(fields: Partial<DocumentRecord>, then?: () => void): Promise<void> {
        if (t.state === "placed") {
          if (still()) root.updateDoc(record.id, fields);
          then?.();
        } else if (t.state === "waiting") {
          t.fields = { ...t.fields, ...fields };
          if (then) t.then.push(then);
          placeWaitingTabs();
        }
        return settled;
      },
      /** Fields that do not make the tab ready to show (the language candidates). */
      note(fields: Partial<DocumentRecord>): void {
        if (t.state === "placed") root.updateDoc(record.id, fields);
        else if (t.state === "waiting") t.record = { ...t.record, ...fields };
      },
      /** Text shown while the tab still loads (a quick first window). */
      applyWhileLoading(fields: Partial<DocumentRecord>): void {
        if (t.state === "placed") {
          const r = still();
          if (r && r.loading) root.updateDoc(record.id, fields);
        } else if (t.state === "waiting" && t.fields?.loading !== false) {
          void this.apply(fields);
        }
      },
      /** The open failed before its tab was shown: it never will be. */
      drop(): void {
        if (t.state !== "waiting") return;
        clearTimeout(t.timer);
        t.state = "lost";
        waitingTabs.splice(waitingTabs.indexOf(t), 1);
        t.settle();
        placeWaitingTabs();
      },
    };
  };

  const openDocument = async (path: string, options: OpenOptions = {}): Promise<void> => {
    const activate = options.activate ?? true;
    const existing = findOpenDoc(root.getDocs(), path);
    if (existing) {
      activateTab(existing.id);
      return;
    }
    const opened = await client.openFile(path);
    markOpen("open-replied");
    const raced = findOpenDoc(root.getDocs(), path);
    if (raced) {
      activateTab(raced.id);
      return;
    }
    const base = fresh();
    const record: DocumentRecord = {
      ...base,
      path,
      title: titleFromPath(path),
      mode: opened.mode,
      language: opened.language,
      sizeBytes: opened.sizeBytes,
      encoding: opened.encoding,
      encodingId: opened.encodingId,
      lineEnding: opened.lineEnding,
      degraded: opened.degraded,
      lineCount: opened.lineCount ?? null,
      indexingPercent: opened.indexComplete ? null : 0,
      loading: true,
      baseline: opened.baseline ?? null,
    };
    const id = record.id;
    const placing = waitForFirstText(record, path, activate, ctx.loadingTabDelayMs ?? openConstants.loadingTabDelayMs);

    if (record.mode === "code") {
      client.detectLanguage(path).then(
        (r) => placing.note({ languageCandidates: r.candidates.map((c) => c.language) }),
        () => {},
      );
    }

    const still = () => root.getDoc(id);
    /** An open that failed: its tab goes, or is never shown. */
    const failed = (settled?: Promise<void>) => {
      if (placing.state() === "placed") return failOpen(id, path, settled);
      placing.drop();
      releaseUnlessOpen(path, settled);
    };

    if (record.degraded) {
      let range: { lines: string[] };
      try {
        markOpen("first-range-sent");
        range = await client.getLineRange(path, 0, openConstants.firstWindowLines);
        markOpen("first-range-replied");
      } catch (err) {
        failed();
        throw err;
      }
      const content = range.lines.join("\n");
      const binary = isBinaryText(record.encodingId, content);
      const fields: Partial<DocumentRecord> = {
        content,
        windowStart: 0,
        windowEnd: range.lines.length,
        windowOriginal: range.lines,
        loading: false,
        binary,
      };
      if (placing.state() === "placed" && !still()) {
        // closed while loading: the first window may have registered the
        // file again after the close gave it back
        releaseUnlessOpen(path);
        return;
      }
      await placing.apply(fields, () => {
        markOpen("first-range-stored");
        if (binary) ctx.showToast("error", binaryNotice(record.title));
      });
      return;
    }

    let quick: Promise<void> = Promise.resolve();
    if (record.sizeBytes >= openConstants.quickWindowThreshold) {
      quick = client.getLineRange(path, 0, openConstants.firstWindowLines).then(
        (range) => {
          placing.applyWhileLoading({ content: range.lines.join("\n") });
        },
        () => {},
      );
    }
    let reply: ReadDocumentResult;
    try {
      markOpen("read-sent");
      reply = await client.readDocument(path);
      markOpen("read-replied");
    } catch (err) {
      failed(quick);
      throw err;
    }
    // The whole text is in: the back end's index is released below, so the
    // line count comes from the text and no more progress will arrive.
    const lineCount = countLines(reply.text);
    const fields: Partial<DocumentRecord> = {
      content: reply.text,
      encoding: reply.encoding,
      encodingId: reply.encodingId,
      lineEnding: reply.lineEnding,
      baseline: reply.baseline ?? null,
      windowStart: 0,
      windowEnd: lineCount,
      loading: false,
      binary: isBinaryText(reply.encodingId, reply.text),
      lineCount,
      indexingPercent: null,
    };
    // a tab of the same path that took this one's place gave its own warnings
    await placing.apply(fields, () => {
      markOpen("read-stored");
      showReadWarnings(record.title, reply);
    });
    await quick;
    await client.releaseDocument(path);
    if (still()) root.updateDoc(id, { lineCount, indexingPercent: null });
  };

  /** Gives back the document this window's open registered, once `settled`
   *  is, unless a tab of the window shows the file. */
  const releaseUnlessOpen = (path: string, settled: Promise<void> = Promise.resolve()): void => {
    if (findOpenDoc(root.getDocs(), path)) return;
    void settled.then(() => {
      if (!findOpenDoc(root.getDocs(), path)) void client.releaseDocument(path);
    });
  };

  /** A failed first window or whole read: the tab goes, and so does the back
   *  end's document that open_file registered for it. */
  const failOpen = (id: string, path: string, settled: Promise<void> = Promise.resolve()): void => {
    removeTab(id);
    releaseUnlessOpen(path, settled);
  };

  const removeTab = (id: string): void => root.removeTab(id);

  const openNewFileItem = (item: Extract<OpenItem, { kind: "newFile" }>): void => {
    const existing = findOpenDoc(root.getDocs(), item.path);
    if (existing) {
      activateTab(existing.id);
      return;
    }
    const title = titleFromPath(item.path);
    const r: DocumentRecord = {
      ...fresh(),
      path: item.path,
      title,
      mode: item.mode,
      language: item.language,
      baseline: item.baseline ?? { stamp: "absent", lossy: false },
    };
    root.setDocs((docs) => [...docs, r]);
    root.activateTab(r.id);
    ctx.showToast("info", `${title} doesn't exist yet. It will be created when you save.`);
  };

  const closeTab = async (id: string): Promise<void> => {
    const first = root.getDoc(id);
    if (!first) return;
    let givenUp = false;
    if (first.dirty) {
      // a tab closed or saved elsewhere meanwhile needs no answer
      const answer = await ctx.askUnsaved(first.title, () => !!root.getDoc(id)?.dirty);
      if (answer === "cancel") return;
      if (answer === "save") {
        let ok = false;
        try {
          ok = await ctx.saveDocument(id);
        } catch {
          ok = false;
        }
        if (!ok) return;
        if (root.getDoc(id)?.dirty) return;
      }
      givenUp = answer === "discard";
    }
    const record = root.getDoc(id);
    if (!record) return;
    ctx.closedTabs.push(record);
    client.forgetSyntaxState(record.path ? record.path : record.id).catch(() => {});
    if (root.getDocs().length <= 1) {
      // the window's close guard will see this tab: it has had its question
      if (givenUp) root.perDoc.givenUpAtClose.set(id, root.perDoc.editSeq.get(id) ?? 0);
      if (await closeWindow()) return;
      root.perDoc.givenUpAtClose.delete(id);
      const r = fresh();
      root.setDocs([r]);
      root.setActiveId(r.id);
      releaseIfUnused(record);
      return;
    }
    const wasActive = root.getActiveDoc().id === id;
    root.setDocs((docs) => docs.filter((d) => d.id !== id));
    if (wasActive) {
      const docs = root.getDocs();
      if (docs.length > 0) root.setActiveId(docs[docs.length - 1].id);
    }
    releaseIfUnused(record);
  };

  const reopenLastTab = async (): Promise<void> => {
    const r = ctx.closedTabs.pop();
    if (!r) return;
    if (r.path && (r.loading || findOpenDoc(root.getDocs(), r.path))) {
      try {
        await openDocument(r.path);
      } catch (err) {
        ctx.showToast("error", `Couldn't open ${titleFromPath(r.path)}: ${errorText(err)}`);
      }
      return;
    }
    if (r.degraded && r.path) {
      // Its back-end document was given back when the tab closed; the window
      // save needs it registered again.
      try {
        await client.openFile(r.path);
      } catch (err) {
        ctx.showToast("error", `Couldn't open ${titleFromPath(r.path)}: ${errorText(err)}`);
        return;
      }
    }
    const copy: DocumentRecord = { ...r, id: nextDocId() };
    root.setDocs((docs) => [...docs, copy]);
    root.activateTab(copy.id);
  };

  return {
    newTab,
    selectTab,
    activateTab,
    reorderTabs,
    setMode,
    closeWindow,
    openDocument,
    openNewFileItem,
    closeTab,
    reopenLastTab,
    removeTab,
    releaseIfUnused,
  };
}

export type TabOperations = ReturnType<typeof createTabOperations>;
