// No window closes with unsaved edits unasked. The guard takes every close
// request of its window (the frame's close button, closing the last tab, a
// quit of the whole program), asks about each unsaved tab, and then either
// tells the back end the close was cancelled or reports the tabs, saves the
// session and destroys the window itself.
import type { Unsubscribe } from "../backend/transport";
import type { DocumentRecord } from "../docs/types";
import type { RootApi } from "../state/api";
import type { UnsavedAnswer } from "../ui/dialogs";

export const CLOSE_SESSION_LIMIT_MS = 2000;

export type PassResult = "proceed" | "cancel";

export interface DirtyTab {
  id: string;
  title: string;
  dirty: boolean;
}

export interface PassCallbacks {
  /** Before the question about a tab. */
  onBeforeAsk?(tab: DirtyTab): void;
  /** The tab is settled: saved, or its changes given up. */
  onResolved?(tab: DirtyTab, how: "saved" | "discarded"): void;
}

/** Asks about every tab that is dirty now, in tab order. Tabs that become
 *  dirty later are not asked about. */
export async function askAboutDirtyTabs(
  tabs: readonly DirtyTab[],
  /** `stillAsked` tells, when the question's turn comes, whether the tab still needs it. */
  ask: (title: string, stillAsked: () => boolean) => Promise<UnsavedAnswer>,
  save: (id: string) => Promise<boolean>,
  isDirty: (id: string) => boolean,
  callbacks: PassCallbacks = {},
): Promise<PassResult> {
  const dirty = tabs.filter((t) => t.dirty);
  for (const tab of dirty) {
    callbacks.onBeforeAsk?.(tab);
    const answer = await ask(tab.title, () => isDirty(tab.id));
    if (answer === "cancel") return "cancel";
    if (answer === "save") {
      let ok: boolean;
      try {
        ok = await save(tab.id);
      } catch {
        ok = false;
      }
      // a failed or refused save, or edits typed while it ran
      if (!ok || isDirty(tab.id)) return "cancel";
      callbacks.onResolved?.(tab, "saved");
    } else {
      callbacks.onResolved?.(tab, "discarded");
    }
  }
  return "proceed";
}

/** Runs `action`, waits for it at most `limitMs` (a failure counts as done),
 *  then runs `finalStep` and waits for that. */
export async function runWithTimeout(
  action: () => Promise<unknown>,
  finalStep: () => Promise<unknown> | void,
  limitMs = CLOSE_SESSION_LIMIT_MS,
): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, limitMs);
  });
  let started: Promise<unknown>;
  try {
    started = Promise.resolve(action()).catch(() => {});
  } catch {
    started = Promise.resolve();
  }
  await Promise.race([started, expired]);
  clearTimeout(timer);
  await finalStep();
}

export interface CloseGuardDeps {
  root: RootApi;
  client: {
    reportWindowState(label: string, tabs: unknown[], activeTabIndex: number): Promise<unknown>;
    saveSession(): Promise<unknown>;
    quitCancelled(): void;
    destroyWindow(): Promise<void>;
    releaseDocument(path: string): Promise<void>;
    onCloseRequested(handler: (e: { preventDefault(): void }) => void | Promise<void>): Unsubscribe;
  };
  askUnsaved(title: string, stillAsked?: () => boolean): Promise<UnsavedAnswer>;
  /** The save flow's saveDocument: true when the tab was saved. */
  saveDocument(id: string): Promise<boolean>;
  /** Gives back a closed degraded tab's document unless another tab uses it. */
  releaseIfUnused?(record: DocumentRecord): void;
  limitMs?: number;
}

export function createCloseGuard(deps: CloseGuardDeps) {
  const { root, client } = deps;
  let passRunning = false;

  const reportAndSaveSession = async (): Promise<void> => {
    if (!root.isRestored()) return;
    try {
      const s = root.windowState();
      await client.reportWindowState(s.label, s.tabs, s.activeTabIndex);
      await client.saveSession();
    } catch {
      // the session is best effort; the window closes either way
    }
  };

  const release = (record: DocumentRecord): void => {
    if (!record.degraded || !record.path) return;
    if (deps.releaseIfUnused) deps.releaseIfUnused(record);
    else void client.releaseDocument(record.path);
  };

  const removeSettled = (id: string): void => {
    const record = root.getDoc(id);
    if (!record) return;
    root.removeTab(id);
    release(record);
  };

  /** One pass over the tabs that are unsaved when the close is asked for. */
  const runPass = async (): Promise<PassResult> => {
    // Tabs whose changes were given up stay open until the pass proceeds, so
    // a Cancel later in the pass loses nothing.
    const discarded: string[] = [];
    // A tab given up at its own close question (and not edited since) is not asked again.
    const givenUp = (d: DocumentRecord) =>
      d.dirty && root.perDoc.givenUpAtClose.get(d.id) === (root.perDoc.editSeq.get(d.id) ?? 0);
    const docs = root.getDocs();
    for (const d of docs) if (givenUp(d)) discarded.push(d.id);
    const result = await askAboutDirtyTabs(
      docs.filter((d) => !givenUp(d)),
      deps.askUnsaved,
      // A tab closed while its question waited (closing it asked and settled
      // it) has nothing left to save; it must not hold the window open.
      (id) => (root.getDoc(id) ? deps.saveDocument(id) : Promise.resolve(true)),
      (id) => root.getDoc(id)?.dirty ?? false,
      {
        onBeforeAsk: (tab) => {
          if (root.getDoc(tab.id)) root.setActiveId(tab.id);
        },
        onResolved: (tab, how) => {
          if (how === "saved") removeSettled(tab.id);
          else discarded.push(tab.id);
        },
      },
    );
    if (result === "proceed") for (const id of discarded) removeSettled(id);
    return result;
  };

  const onCloseRequest = async (event: { preventDefault(): void }): Promise<void> => {
    event.preventDefault();
    // A pass already asks about every unsaved tab; a second one would ask
    // about the same tabs again behind it.
    if (passRunning) return;
    passRunning = true;
    try {
      const result = await runPass();
      if (result === "cancel") {
        client.quitCancelled();
        return;
      }
      await runWithTimeout(reportAndSaveSession, async () => {
        // the window's remaining large files are closed with it
        const paths = new Set<string>();
        for (const d of root.getDocs()) if (d.degraded && d.path) paths.add(d.path);
        for (const p of paths) void client.releaseDocument(p);
        try {
          await client.destroyWindow();
        } catch {
          // the window stays open; nothing to show
        }
      }, deps.limitMs ?? CLOSE_SESSION_LIMIT_MS);
    } finally {
      passRunning = false;
    }
  };

  /** Installs the guard once; it reads the current tabs on every request. */
  const register = (): Unsubscribe => client.onCloseRequested(onCloseRequest);

  return { register, onCloseRequest, runPass, reportAndSaveSession };
}

export type CloseGuard = ReturnType<typeof createCloseGuard>;
