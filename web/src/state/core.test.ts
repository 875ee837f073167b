import { describe, expect, it } from "vitest";
import { createRootCore } from "./core";
import { newDocumentRecord } from "../docs/records";
import { defaultSettings } from "../settings/store";
import type { EditorPaneHandle } from "../editor/handle";
import type { RootApi } from "./api";

// An editor holding typing back, as the pane does: the root must take it in
// before any read or change of its tabs.
function setup() {
  const initial = { ...newDocumentRecord(defaultSettings), content: "old" };
  let held: string | null = null;
  let root: RootApi;
  const editor = {
    displayedDocId: () => initial.id,
    getScrollTop: () => 0,
    flushReports: () => {
      const t = held;
      held = null;
      if (t !== null) root.updateDoc(initial.id, { content: t, dirty: true });
    },
  } as unknown as EditorPaneHandle;
  root = createRootCore({
    initial,
    getSettings: () => defaultSettings,
    getEditor: () => editor,
    getWindowLabel: () => "main",
    isRestored: () => true,
  });
  return { root, id: initial.id, type: (t: string) => (held = t) };
}

describe("root core with held editor reports", () => {
  it.each<[string, (r: RootApi, id: string) => string | undefined]>([
    ["getDoc", (r, id) => r.getDoc(id)?.content],
    ["getActiveDoc", (r) => r.getActiveDoc().content],
    ["getDocs", (r) => r.getDocs()[0].content],
  ])("%s reads the held text", (_name, read) => {
    const s = setup();
    s.type("new");
    expect(read(s.root, s.id)).toBe("new");
    expect(s.root.getDoc(s.id)?.dirty).toBe(true);
  });

  it("a change of the tabs builds on the held text", () => {
    const s = setup();
    s.type("typed");
    s.root.setDocs((list) => list.map((d) => ({ ...d, title: `${d.content}!` })));
    expect(s.root.getDoc(s.id)).toMatchObject({ content: "typed", title: "typed!" });
    s.type("again");
    s.root.updateDoc(s.id, { content: "from the page" });
    expect(s.root.getDoc(s.id)?.content).toBe("from the page");
  });
});
