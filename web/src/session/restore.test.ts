import { describe, expect, it } from "vitest";
import type { LoadSessionResult, RestoredTab } from "../backend/types";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import { OneShot } from "../page/signal";
import type { Page } from "../page/types";
import { restoreSession } from "./restore";

const defaults = { wrapDefault: false, rulerDefault: false };
const tab = (path: string | null): RestoredTab => ({ path, cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "", exists: false });

function fakePage(label: string, session: LoadSessionResult | string) {
  const first = newDocumentRecord(defaults);
  let docs: readonly DocumentRecord[] = [first];
  let activeId = first.id;
  const opened: number[] = [];
  const gate = new OneShot();
  gate.open();
  const page = {
    startup: { windowLabel: label, restored: false, startGate: gate, restoreDone: new OneShot() },
    root: {
      getDocs: () => docs,
      getActiveId: () => activeId,
      setDocs: (n: readonly DocumentRecord[] | ((p: readonly DocumentRecord[]) => readonly DocumentRecord[])) => {
        docs = typeof n === "function" ? n(docs) : n;
      },
      setActiveId: (id: string) => {
        activeId = id;
      },
      getSettings: () => defaults,
    },
    client: {
      loadSession: () => (typeof session === "string" ? Promise.reject(session) : Promise.resolve(session)),
      openNewWindow: (i: number) => {
        opened.push(i);
        return Promise.resolve(`window-${i}`);
      },
      readDocument: () => Promise.reject("unused"),
      detectLanguage: () => Promise.reject("unused"),
    },
    showToast: () => 0,
    tabs: { openDocument: () => Promise.resolve() },
  } as unknown as Page;
  return { page, opened, titles: () => docs.map((d) => d.title) };
}

const session: LoadSessionResult = {
  windows: [
    { tabs: [tab("/m.txt")], activeTabIndex: 0 },
    { tabs: [], activeTabIndex: 0 },
    { tabs: [tab(null)], activeTabIndex: 0 },
    { tabs: [tab("/w3.txt")], activeTabIndex: 0 },
  ],
};

describe("restoreSession", () => {
  it("main restores entry 0 and asks for a window per further entry that has tabs", async () => {
    const h = fakePage("main", session);
    await restoreSession(h.page, () => false, "", false);
    expect(h.titles()).toEqual(["m.txt (not found)"]);
    expect(h.opened).toEqual([2, 3]);
  });

  it("a further window restores the entry its address names and opens nothing", async () => {
    const h = fakePage("window-2", session);
    await restoreSession(h.page, () => false, "?restoreWindow=3", false);
    expect(h.titles()).toEqual(["w3.txt (not found)"]);
    expect(h.opened).toEqual([]);
  });

  it.each([
    ["a reload of main", "main", "", true, session, ["m.txt (not found)"]],
    ["a window without an address index", "window-1", "", false, session, ["Untitled"]],
    ["an index past the stored windows", "window-1", "?restoreWindow=9", false, session, ["Untitled"]],
    ["an unreadable session", "main", "", false, "expected value at line 1, column 1", ["Untitled"]],
  ] as const)("%s opens no further window", async (_what, label, search, reloaded, s, titles) => {
    const h = fakePage(label, s as LoadSessionResult | string);
    await restoreSession(h.page, () => false, search, reloaded);
    expect(h.titles()).toEqual(titles);
    expect(h.opened).toEqual([]);
  });
});
