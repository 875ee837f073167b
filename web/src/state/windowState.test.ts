import { describe, expect, it } from "vitest";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import { notFoundPlaceholder, unreadablePlaceholder } from "../session/placeholders";
import { buildWindowState, tabPathsKey } from "./windowState";

const defaults = { wrapDefault: false, rulerDefault: false };
const rec = (fields: Partial<DocumentRecord>): DocumentRecord => ({ ...newDocumentRecord(defaults), ...fields });

describe("buildWindowState", () => {
  const untitled = rec({});
  const code = rec({ path: "/src/main.rs", cursorLine: 12, cursorColumn: 5, scrollTop: 340, mode: "code" });
  const gone = notFoundPlaceholder(rec({}), "/gone.md");
  const loading = rec({ path: "/big.log", loading: true });

  it("reports every tab in order with its stored values, placeholders and loading tabs included", () => {
    expect(buildWindowState([untitled, code, gone, loading], code.id)).toEqual({
      tabs: [
        { path: null, cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "plaintext" },
        { path: "/src/main.rs", cursorLine: 12, cursorColumn: 5, scrollTop: 340, mode: "code" },
        { path: "/gone.md", cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "plaintext" },
        { path: "/big.log", cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "plaintext" },
      ],
      activeTabIndex: 1,
    });
  });

  it("an unknown active id reports index 0; a live offset replaces the active tab's only", () => {
    expect(buildWindowState([untitled, code], "doc-none").activeTabIndex).toBe(0);
    const s = buildWindowState([untitled, code], code.id, 99);
    expect(s.tabs.map((t) => t.scrollTop)).toEqual([0, 99]);
  });

  it("tabPathsKey joins the paths by line feeds, a tab without a file as empty text", () => {
    expect(tabPathsKey([untitled, code, gone])).toBe("\n/src/main.rs\n/gone.md");
    expect(tabPathsKey([code])).not.toBe(tabPathsKey([rec({ path: "/src/main.rs " })]));
  });
});

describe("placeholders", () => {
  it("a file not found", () => {
    const r = notFoundPlaceholder(rec({}), "/notes/todo.md");
    expect(r.title).toBe("todo.md (not found)");
    expect(r.placeholder).toBe("not-found");
    expect(r.path).toBe("/notes/todo.md");
    expect(r.content).toBe(
      "This file could not be found:\n/notes/todo.md\n\nIt may have been moved or deleted since Zorvane last saved this session.",
    );
  });

  it("a file that cannot be read shows the failure's text", () => {
    const r = unreadablePlaceholder(rec({}), "/etc/shadow", "Permission denied (os error 13)");
    expect(r.title).toBe("shadow (unreadable)");
    expect(r.placeholder).toBe("unreadable");
    expect(r.content).toBe("This file exists but could not be read:\n/etc/shadow\n\nPermission denied (os error 13)");
  });
});
