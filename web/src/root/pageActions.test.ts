import { afterEach, describe, expect, it } from "vitest";
import { createBackendClient } from "../backend/client";
import { quietTransport } from "../backend/testing";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import type { Page } from "../page/types";
import { commitSettings, defaultSettings, getSettings } from "../settings/store";
import { joinActionRows, runAction } from "./actionTable";
import { composePage } from "./compose";
import { pageActions } from "./pageActions";

/** A page composed the way the root composes it, over a transport that
 *  records every command. */
function page(records: Partial<DocumentRecord>[] = [{}]) {
  const calls: { cmd: string; args?: Record<string, unknown> }[] = [];
  const transport = quietTransport({
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      return null;
    },
  });
  const docs = records.map((r) => ({ ...newDocumentRecord(defaultSettings), ...r }));
  const p: Page = composePage({
    client: createBackendClient(transport),
    initial: docs[0],
    getEditor: () => null,
    showToast: () => 0,
    askChoice: async () => "cancel",
    askUnsaved: async () => "cancel",
    dropStaleQuestions: () => {},
  });
  p.root.setDocs(docs);
  return { p, calls, ids: docs.map((d) => d.id) };
}

const run = (p: Page, id: string) => runAction(pageActions, p, id);

afterEach(() => commitSettings(defaultSettings));

describe("action table", () => {
  it("refuses an id given by two areas", () => {
    expect(() => joinActionRows([{ save: () => {} }, { save: () => {} }])).toThrow(/save/);
  });

  it("does nothing for an id without a row", () => {
    const { p, calls } = page();
    const before = p.root.getDocs();
    run(p, "no-such-action");
    expect(p.root.getDocs()).toBe(before);
    expect(calls).toEqual([]);
  });

  it.each([
    // [action, tab count, active index, active index after]
    ["next-tab", 1, 0, 0],
    ["next-tab", 3, 2, 0],
    ["previous-tab", 3, 0, 2],
    ["tab-3", 2, 0, 0],
    ["tab-2", 3, 0, 1],
    ["last-tab", 3, 0, 2],
  ])("%s with %i tabs from tab %i selects tab %i", (action, count, from, want) => {
    const { p, ids } = page(Array.from({ length: count }, () => ({})));
    p.root.setActiveId(ids[from]);
    run(p, action);
    expect(p.root.getActiveId()).toBe(ids[want]);
  });

  it.each([
    ["toggle-preview", "plaintext", "previewMode", false],
    ["toggle-preview", "markdown", "previewMode", true],
    ["toggle-word-wrap", "code", "lineWrap", false],
    ["toggle-ruler", "code", "ruler", true],
  ] as const)("%s on a %s tab leaves %s %s", (action, mode, field, want) => {
    const { p } = page([{ mode, previewMode: false, lineWrap: true, ruler: false }]);
    run(p, action);
    expect(p.root.getActiveDoc()[field]).toBe(want);
  });

  it.each([
    ["markdown", "plaintext"],
    ["plaintext", "markdown"],
    ["code", "code"],
  ] as const)("toggle-mode turns %s into %s", (mode, want) => {
    const { p } = page([{ mode }]);
    run(p, "toggle-mode");
    expect(p.root.getActiveDoc().mode).toBe(want);
  });

  it.each([
    ["zoom-in", 3, 3],
    ["zoom-out", 0.5, 0.5],
    ["zoom-in", 1, 1.1],
    ["zoom-reset", 2, 1],
  ])("%s at zoom %s leaves %s", (action, zoom, want) => {
    commitSettings({ ...defaultSettings, zoom });
    const { p } = page();
    run(p, action);
    expect(getSettings().zoom).toBe(want);
  });

  it("set-theme-dark tells the native menu", async () => {
    const { p, calls } = page();
    run(p, "set-theme-dark");
    await Promise.resolve();
    expect(calls).toContainEqual({ cmd: "sync_theme_menu", args: { theme: "dark" } });
  });

  it("opening one popup closes the other", () => {
    const { p } = page();
    run(p, "goto-line");
    run(p, "goto-line");
    expect(p.ui.get().goToLineRequest).toBe(2);
    run(p, "open-path");
    expect(p.ui.get()).toMatchObject({ goToLineRequest: null, openPathRequest: 1 });
  });

  it("find-next opens the panel and raises the navigation request", () => {
    const { p } = page();
    run(p, "find-next");
    run(p, "find-previous");
    expect(p.ui.get()).toMatchObject({ findPanelOpen: true, findNavRequest: { direction: "previous", seq: 2 } });
  });

  it("new-tab appends an active Untitled tab; close-tab of an unchanged tab removes it", async () => {
    const { p, ids } = page([{}, {}]);
    run(p, "new-tab");
    const docs = p.root.getDocs();
    expect(docs).toHaveLength(3);
    expect(p.root.getActiveId()).toBe(docs[2].id);
    run(p, "close-tab");
    await new Promise((r) => setTimeout(r, 0));
    expect(p.root.getDocs().map((d) => d.id)).toEqual(ids);
  });
});
