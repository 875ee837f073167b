// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { act } from "react";
import type { EditorView } from "@codemirror/view";
import { createBackendClient } from "../backend/client";
import type { Transport } from "../backend/transport";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import type { EditorPaneHandle } from "../editor/handle";
import { runAction } from "../root/actionTable";
import { composePage } from "../root/compose";
import { pageActions } from "../root/pageActions";
import { defaultSettings } from "../settings/store";
import { formattingAllowed, toolbarAction } from "../root/rows/markdownRows";
import { MarkdownToolbarView, type MarkdownToolbarViewProps } from "./MarkdownToolbar";
import { markdownState, mountView } from "./testing";
import { mountRoot } from "../testing/react";

function render(over: Partial<MarkdownToolbarViewProps> = {}) {
  const calls: string[] = [];
  const props: MarkdownToolbarViewProps = {
    mode: "markdown",
    preview: false,
    lineWrap: true,
    ruler: false,
    rulerColumn: 80,
    findPanelOpen: false,
    onTogglePreview: () => calls.push("toggle-preview"),
    onToggleWordWrap: () => calls.push("toggle-word-wrap"),
    onToggleRuler: () => calls.push("toggle-ruler"),
    onAction: (id) => calls.push(id),
    ...over,
  };
  const { root, el } = mountRoot();
  act(() => root.render(<MarkdownToolbarView {...props} />));
  const buttons = [...el.querySelectorAll("button")];
  return { el, calls, buttons, labels: buttons.map((b) => b.getAttribute("aria-label")) };
}

const FORMATTING_LABELS = [
  "Heading 1",
  "Heading 2",
  "Heading 3",
  "Bold",
  "Italic",
  "Strikethrough",
  "Bulleted list",
  "Numbered list",
  "Task list",
  "Blockquote",
  "Code",
  "Link",
  "Insert image",
  "Horizontal rule",
];

describe("MarkdownToolbarView", () => {
  it("shows the formatting buttons in order, then the toggles at the right end", () => {
    const { el, labels, buttons, calls } = render();
    const bar = el.querySelector(".zorvane-toolbar")!;
    expect(bar.getAttribute("role")).toBe("toolbar");
    expect(bar.getAttribute("aria-label")).toBe("Formatting");
    expect(labels).toEqual([
      ...FORMATTING_LABELS,
      "Word wrap",
      "Column guide at 80",
      "Preview (read-only, fully rendered)",
      "Find and replace",
    ]);
    expect(bar.children[14].className).toBe("zorvane-toolbar-spacer");
    for (const b of buttons) expect(b.className).toBe("zorvane-toolbar-btn clickable");
    expect(buttons[0].querySelector("svg")!.getAttribute("aria-hidden")).toBe("true");
    expect(buttons[15].title).toBe("Column guide at 80 characters");
    expect(buttons[14].title).toBe("Word wrap (⌥Z / Alt+Z)");
    expect(buttons[16].title).toBe("Preview: read-only, fully rendered (⌘⇧P / Ctrl+Shift+P)");
    expect(buttons.slice(14).map((b) => b.getAttribute("aria-pressed"))).toEqual(["true", "false", "false", "false"]);
    for (const b of buttons) act(() => b.click());
    expect(calls).toEqual([
      "heading1",
      "heading2",
      "heading3",
      "bold",
      "italic",
      "strikethrough",
      "list",
      "ordered-list",
      "task-list",
      "blockquote",
      "code",
      "link",
      "image",
      "horizontal-rule",
      "toggle-word-wrap",
      "toggle-ruler",
      "toggle-preview",
      "find",
    ]);
  });

  it("in preview shows only the toggles, the preview one pressed", () => {
    const { labels, buttons } = render({ preview: true, findPanelOpen: true, ruler: true, lineWrap: false });
    expect(labels).toEqual(["Word wrap", "Column guide at 80", "Exit Preview, back to editing", "Find and replace"]);
    expect(buttons[2].title).toBe("Exit Preview (⌘⇧P / Ctrl+Shift+P)");
    expect(buttons.map((b) => b.getAttribute("aria-pressed"))).toEqual(["false", "true", "true", "true"]);
  });

  it.each(["code", "plaintext"] as const)("shows nothing for mode %s", (mode) => {
    expect(render({ mode }).el.innerHTML).toBe("");
  });
});

describe("formatting actions on the page", () => {
  function page(record: Partial<DocumentRecord>, text = "word") {
    const transport = { invoke: async () => null } as unknown as Transport;
    const doc = { ...newDocumentRecord(defaultSettings), mode: "markdown" as const, ...record };
    let view: EditorView | null = mountView(markdownState(`⟨${text}⟩`));
    const handle = { getView: () => view } as unknown as EditorPaneHandle;
    const p = composePage({
      client: createBackendClient(transport),
      initial: doc,
      getEditor: () => handle,
      showToast: () => 0,
      askChoice: async () => "cancel",
      askUnsaved: async () => "cancel",
    });
    return { p, text: () => view!.state.doc.toString(), dropView: () => (view = null) };
  }

  it.each<[string, Partial<DocumentRecord>, string]>([
    ["an editable Markdown tab", {}, "**word**"],
    ["a tab in preview", { previewMode: true }, "word"],
    ["a plain-text tab", { mode: "plaintext" }, "word"],
    ["a loading tab", { loading: true }, "word"],
    ["a placeholder", { placeholder: "not-found" }, "word"],
  ])("bold on %s", (_name, record, want) => {
    const { p, text } = page(record);
    runAction(pageActions, p, "bold");
    expect(text()).toBe(want);
  });

  it("the toolbar's Bold goes through the same guard, and nothing happens without a view", () => {
    const preview = page({ previewMode: true });
    toolbarAction(preview.p, "bold");
    expect(preview.text()).toBe("word");
    const ok = page({});
    toolbarAction(ok.p, "italic");
    expect(ok.text()).toBe("_word_");
    ok.dropView();
    expect(() => toolbarAction(ok.p, "bold")).not.toThrow();
  });

  it("the toolbar's find flips the panel without asking it to take the focus", () => {
    const { p } = page({});
    toolbarAction(p, "find");
    expect(p.ui.get().findPanelOpen).toBe(true);
    expect(p.ui.get().findOpenRequest).toBe(0);
    toolbarAction(p, "find");
    expect(p.ui.get().findPanelOpen).toBe(false);
  });

  it("formatting keys are allowed only while an editable Markdown editor has the focus", () => {
    const { p } = page({});
    expect(formattingAllowed(p)).toBe(false);
    p.view()!.focus();
    expect(formattingAllowed(p)).toBe(true);
    p.root.updateActiveDoc({ previewMode: true });
    expect(formattingAllowed(p)).toBe(false);
  });
});
