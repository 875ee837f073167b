// What one window's page is made of, as the actions, hooks and feature
// modules see it. The root composes it once (root/compose.ts); nothing is
// looked up at run time.
import type { EditorView } from "@codemirror/view";
import type { BackendClient } from "../backend/client";
import type { CloseGuard } from "../close";
import type { EditorPaneHandle } from "../editor/handle";
import type { LargeFileLoader } from "../largefile";
import type { SaveFlow } from "../save";
import type { RootApi } from "../state/api";
import type { TabOperations } from "../tabs/operations";
import type { ChoiceOption, ToastKind, UnsavedAnswer } from "../ui/dialogs";
import type { PageUi } from "./ui";
import type { OneShot } from "./signal";

export interface PageDialogs {
  showToast(kind: ToastKind, message: string): number;
  askChoice(title: string, body: string, choices: ChoiceOption[], cancelLabel?: string): Promise<string>;
  askUnsaved(title: string, stillAsked?: () => boolean): Promise<UnsavedAnswer>;
  /** Drops the questions about tabs that no longer need one. */
  dropStaleQuestions(): void;
}

/** The window's start-up order: the restore waits for `startGate`, the
 *  pending open items for `restoreDone`. */
export interface StartupState {
  /** "main" until the label has been read. */
  windowLabel: string;
  restored: boolean;
  startGate: OneShot;
  restoreDone: OneShot;
}

export interface Page extends PageDialogs {
  client: BackendClient;
  /** The tabs and the active id behind their synchronous mirrors. */
  root: RootApi;
  tabs: TabOperations;
  save: SaveFlow;
  closeGuard: CloseGuard;
  largeFile: LargeFileLoader;
  ui: PageUi;
  startup: StartupState;
  editor(): EditorPaneHandle | null;
  view(): EditorView | null;
}

/** One row of the action table: what an action id does on this page. */
export type ActionHandler = (page: Page) => void;

/** Rows of the action table, by action id. Each area of the page exports
 *  its own rows; the root joins them into one table. */
export type ActionRows = Readonly<Record<string, ActionHandler>>;
