// The editor pane's side of back-end highlighting: one full pass per shown
// document, then one incremental request at a time with the edits made
// meanwhile composed into the next one. Replies that arrive after further
// edits are moved through those edits before they are applied.
import { ChangeSet, type Text, type Transaction } from "@codemirror/state";
import type { EditorView, DecorationSet } from "@codemirror/view";
import { Decoration } from "@codemirror/view";
import type { HighlightResult, SyntaxEdit } from "../backend/types";
import type { EditorMode } from "../docs/types";
import { buildSyntaxEdit, firstChange, tokensToMarks, usesHighlightBridge, type Utf8Anchor } from "./bridge";
import { TreeSitterMarks, applyHighlightResult, setAllMarks } from "./marks";

export interface SyntaxClient {
  getSyntaxHighlights(key: string, source: string): Promise<HighlightResult>;
  applySyntaxEdit(key: string, newSource: string, edit: SyntaxEdit): Promise<HighlightResult>;
}

/** What the pane shows, as far as highlighting cares. */
export interface ShownDocument {
  docId: string;
  path: string | null | undefined;
  mode: EditorMode;
  degraded: boolean;
  language: string | null | undefined;
}

export function documentKey(doc: Pick<ShownDocument, "docId" | "path">): string {
  return doc.path ? doc.path : doc.docId;
}

export interface PendingSyntaxEdit {
  /** The document before the first edit not yet sent. */
  base: Text;
  /** From base to the current document. */
  changes: ChangeSet;
}

/** Null when the language is not served by the back end or it answers unsupported. */
export async function fetchFullHighlights(
  client: SyntaxClient,
  key: string,
  text: string,
  language: string | null | undefined,
): Promise<DecorationSet | null> {
  if (!language || !usesHighlightBridge("code", true, language)) return null;
  const result = await client.getSyntaxHighlights(key, text);
  if (!result.supported) return null;
  return tokensToMarks(result.tokens, text);
}

/** Changes made to the shown document since it was started. */
interface ChangeTracker {
  changes: ChangeSet;
}

export class HighlightBridgeController {
  pending: PendingSyntaxEdit | null = null;
  running = false;
  private shownDoc: ShownDocument | null = null;
  /** Bumped whenever another document (or state) is shown in the view. */
  private generation = 0;
  private trackers = new Set<ChangeTracker>();
  /** The last edit's start in the text it was sent with, and its byte offset:
   *  the next edit's count starts there, not at the document's start. */
  private anchor: (Utf8Anchor & { doc: Text }) | null = null;

  constructor(
    private readonly client: SyntaxClient,
    private readonly getView: () => EditorView | null,
  ) {}

  private uses(doc: ShownDocument | null): doc is ShownDocument {
    return !!doc && usesHighlightBridge(doc.mode, doc.degraded, doc.language);
  }

  /** The pane put a document's state into the view: drop what belonged to the old one. */
  showing(doc: ShownDocument): void {
    this.shownDoc = { ...doc };
    this.generation++;
    this.pending = null;
    this.trackers.clear();
    this.anchor = null;
  }

  /** Full pass, whenever the shown document's mode, degraded flag, language, path or id changed. */
  fullPass(doc: ShownDocument): void {
    const view = this.getView();
    if (!view) return;
    this.shownDoc = { ...doc };
    if (!this.uses(doc)) {
      // Only when there is something to clear: other flows watch the view's transactions.
      if (view.state.field(TreeSitterMarks, false)?.size) view.dispatch({ effects: setAllMarks.of(Decoration.none) });
      return;
    }
    const generation = this.generation;
    const text = view.state.doc.toString();
    const tracker = this.track(text.length);
    fetchFullHighlights(this.client, documentKey(doc), text, doc.language).then(
      (marks) => {
        this.trackers.delete(tracker);
        const now = this.getView();
        if (now !== view || generation !== this.generation || !this.sameAs(doc)) return;
        if (!marks) {
          view.dispatch({ effects: setAllMarks.of(Decoration.none) });
          return;
        }
        const moved = tracker.changes.empty ? marks : marks.map(tracker.changes);
        view.dispatch({ effects: setAllMarks.of(moved) });
      },
      () => this.trackers.delete(tracker),
    );
  }

  /** Every dispatched batch: remember its changes, and queue them for the back end. */
  collect(view: EditorView, trs: readonly Transaction[], before: Text): void {
    if (!trs.some((t) => t.docChanged)) return;
    let batch = ChangeSet.empty(before.length);
    for (const tr of trs) batch = batch.compose(tr.changes);
    for (const t of this.trackers) t.changes = t.changes.compose(batch);
    if (!this.uses(this.shownDoc)) return;
    if (this.pending) this.pending = { base: this.pending.base, changes: this.pending.changes.compose(batch) };
    else this.pending = { base: before, changes: batch };
    void this.syntaxEditLoop(view);
  }

  async syntaxEditLoop(view: EditorView): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      for (;;) {
        const pending = this.pending;
        this.pending = null;
        if (!pending) return;
        const doc = this.shownDoc;
        if (this.getView() !== view || !this.uses(doc)) return;
        const generation = this.generation;
        const current = view.state.doc;
        const anchor = this.anchor && this.anchor.doc === pending.base ? this.anchor : undefined;
        const edit = buildSyntaxEdit(pending.base, current, pending.changes, anchor);
        if (!edit) continue;
        // the text before the edit's start is the same in both documents
        const sent: Utf8Anchor = { pos: firstChange(pending.changes), byte: edit.startByte };
        this.anchor = { doc: current, ...sent };
        const text = current.toString();
        const tracker = this.track(text.length);
        let result: HighlightResult;
        try {
          result = await this.client.applySyntaxEdit(documentKey(doc), text, edit);
        } catch {
          continue;  // a failed request is skipped; the next edit goes as usual
        } finally {
          this.trackers.delete(tracker);
        }
        if (this.getView() !== view || generation !== this.generation || !this.sameAs(doc)) return;
        applyHighlightResult(view, result, text, tracker.changes, sent);
      }
    } finally {
      this.running = false;
      // Edits made since the view or the document changed belong to what is
      // shown now: send them rather than leave them for the next keystroke.
      const now = this.getView();
      if (this.pending && now) void this.syntaxEditLoop(now);
    }
  }

  private track(length: number): ChangeTracker {
    const t = { changes: ChangeSet.empty(length) };
    this.trackers.add(t);
    return t;
  }

  private sameAs(doc: ShownDocument): boolean {
    const s = this.shownDoc;
    return (
      !!s &&
      s.docId === doc.docId &&
      (s.path ?? null) === (doc.path ?? null) &&
      s.mode === doc.mode &&
      s.degraded === doc.degraded &&
      (s.language ?? null) === (doc.language ?? null)
    );
  }
}
