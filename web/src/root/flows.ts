// The flows the root hosts but does not own: the save flow, the close guard
// and the large-file loader. `installPageFlows` replaces the defaults below,
// which keep the page working (and honest) until those flows are present.
import type { BackendClient } from "../backend/client";
import type { Unsubscribe } from "../backend/transport";
import type { TabOperations } from "../docs/operations";
import type { ChoiceSpec, ToastKind, UnsavedAnswer } from "../ui/dialogs";
import type { RootApi } from "./api";

export interface FlowDeps {
  root: RootApi;
  client: BackendClient;
  tabs: TabOperations;
  showToast(kind: ToastKind, message: string): number;
  askChoice(title: string, body: string, choices: ChoiceSpec[], cancelLabel?: string): Promise<string>;
  askUnsaved(title: string): Promise<UnsavedAnswer>;
}

export interface PageFlows {
  /** True when the tab was saved. */
  saveDocument(id: string): Promise<boolean>;
  saveDocumentAs(id: string): Promise<boolean>;
  /** Visible lines of a degraded tab (0-based first, 1-based end, editor line count). */
  onDegradedViewport(docId: string, firstLine: number, endLine: number, lineCount: number): void;
  /** 1-based file line and column of the active tab. */
  goToFileLine(line: number, column?: number): void | Promise<void>;
  /** A 0-based file line of the active tab → its 1-based line within the editor, or null. */
  locateFileLine(fileLine: number): Promise<number | null>;
  /** Registered once per page; reads current state when a close request comes. */
  registerCloseGuard(): Unsubscribe;
}

export type PageFlowsFactory = (deps: FlowDeps) => Partial<PageFlows>;

export function defaultFlows(deps: FlowDeps): PageFlows {
  const unavailable = async () => {
    deps.showToast("error", "Saving isn't available in this build.");
    return false;
  };
  return {
    saveDocument: unavailable,
    saveDocumentAs: unavailable,
    onDegradedViewport: () => {},
    goToFileLine: (line, column) => deps.root.getEditor()?.goToLine(line - deps.root.getActiveDoc().windowStart, column),
    locateFileLine: async (fileLine) => {
      const d = deps.root.getActiveDoc();
      const inWindow = fileLine - d.windowStart;
      return inWindow >= 0 && inWindow < Math.max(1, d.windowEnd - d.windowStart) ? inWindow + 1 : null;
    },
    registerCloseGuard: () => () => {},
  };
}

let factories: PageFlowsFactory[] = [];

/** Adds flows; later ones win for the operations they provide. */
export function installPageFlows(factory: PageFlowsFactory): void {
  factories = [...factories, factory];
}

export function buildFlows(deps: FlowDeps): PageFlows {
  let flows = defaultFlows(deps);
  for (const f of factories) flows = { ...flows, ...f(deps) };
  return flows;
}
