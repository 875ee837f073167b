// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, type ReactNode } from "react";
import type { Root } from "react-dom/client";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { search, searchPanelOpen } from "@codemirror/search";
import { LargeFileFindPanel, type LargeFileFindPanelProps } from "./LargeFileFindPanel";
import { GoToLinePopup } from "./GoToLinePopup";
import { OpenPathPopup } from "./OpenPathPopup";
import { mountRoot } from "../testing/react";

const noRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: function* () {} });
(Range.prototype as unknown as { getClientRects: unknown }).getClientRects = noRects;
(Range.prototype as unknown as { getBoundingClientRect: unknown }).getBoundingClientRect = () => new DOMRect();

let mounted: Root | null = null;
let views: EditorView[] = [];
afterEach(() => {
  mounted = null;
  for (const v of views) v.destroy();
  views = [];
});

function render(node: ReactNode) {
  if (!mounted) mounted = mountRoot().root;
  act(() => mounted!.render(node));
}

function editor(text = "alpha beta\ngamma beta") {
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  const v = new EditorView({ state: EditorState.create({ doc: text, extensions: [search()] }), parent });
  views.push(v);
  return v;
}

function key(target: Element, k: string, init: KeyboardEventInit = {}) {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

function typeInto(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

function panelProps(view: EditorView, more: Partial<LargeFileFindPanelProps> = {}): LargeFileFindPanelProps {
  return {
    visible: true,
    openRequest: 1,
    navRequest: null,
    view,
    filePath: "/data/big.log",
    fileSizeBytes: 10,
    degraded: false,
    editBlockedReason: null,
    locateFileLine: async (l) => l,
    content: view.state.doc.toString(),
    docId: "doc-1",
    onReplaceContent: () => true,
    getEditState: () => ({ seq: 0, dirty: false }),
    onClose: () => {},
    backend: {
      searchFile: vi.fn(async () => ({ matches: [], nextOffset: null, nextResume: null })),
      replaceInBuffer: vi.fn(async () => ({ content: "", replacedCount: 0, nextMatchOffset: null })),
    },
    ...more,
  };
}

describe("which find panel", () => {
  it.each([
    ["a path and 2,097,151 units", "/f.txt", 2_097_151, false, "editor"],
    ["a path and 2,097,152 units", "/f.txt", 2_097_152, false, "large"],
    ["a degraded document", "/f.txt", 10, true, "large"],
    ["no path, however long", "", 9_000_000, true, "editor"],
  ] as const)("%s", (_n, filePath, units, degraded, face) => {
    const view = editor();
    render(<LargeFileFindPanel {...panelProps(view, { filePath, fileSizeBytes: units, degraded })} />);
    const ours = document.querySelector(".zorvane-find-replace-panel");
    expect(!!ours).toBe(face === "large");
    expect(searchPanelOpen(view.state)).toBe(face === "editor");
  });

  it("closes the editor's own panel when hidden, and leaves it alone for large documents", () => {
    const view = editor();
    const p = panelProps(view, { fileSizeBytes: 5 });
    render(<LargeFileFindPanel {...p} />);
    expect(searchPanelOpen(view.state)).toBe(true);
    render(<LargeFileFindPanel {...p} visible={false} />);
    expect(searchPanelOpen(view.state)).toBe(false);
    render(<LargeFileFindPanel {...p} fileSizeBytes={3_000_000} openRequest={2} />);
    expect(searchPanelOpen(view.state)).toBe(false);
  });

  it("find-next with nothing loaded runs a fresh search with the query last typed; previous does not", async () => {
    const view = editor();
    const p = panelProps(view, { degraded: true });
    render(<LargeFileFindPanel {...p} />);
    typeInto(document.querySelector<HTMLInputElement>("input[aria-label='Find']")!, "beta");
    render(<LargeFileFindPanel {...p} visible={false} />);
    render(<LargeFileFindPanel {...p} navRequest={{ direction: "previous", seq: 1 }} />);
    await flush();
    expect(p.backend.searchFile).not.toHaveBeenCalled();
    render(<LargeFileFindPanel {...p} navRequest={{ direction: "next", seq: 2 }} />);
    await flush();
    expect(p.backend.searchFile).toHaveBeenCalledWith(
      expect.objectContaining({ path: "/data/big.log", query: "beta", startOffset: 0, resume: null, maxMatches: 200 }),
    );
    expect(document.querySelector(".zorvane-find-replace-status")!.textContent).toBe("No matches.");
  });

  it("Escape that reaches the window closes find", () => {
    const view = editor();
    const onClose = vi.fn();
    render(<LargeFileFindPanel {...panelProps(view, { onClose })} />);
    const e = key(document.body, "Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(e.defaultPrevented).toBe(true);
  });
});

describe("popups keep their keys", () => {
  it("Escape in the go-to-line popup closes only the popup", () => {
    const view = editor();
    const closeFind = vi.fn();
    const closePopup = vi.fn();
    render(
      <>
        <LargeFileFindPanel {...panelProps(view, { onClose: closeFind, degraded: true })} />
        <GoToLinePopup totalLines={1000} indexingPercent={null} openRequest={1} onSubmit={() => {}} onClose={closePopup} />
      </>,
    );
    const input = document.querySelector<HTMLInputElement>(".zorvane-goto-input")!;
    expect(document.activeElement).toBe(input);
    key(input, "Escape");
    expect(closePopup).toHaveBeenCalledWith("escape");
    expect(closeFind).not.toHaveBeenCalled();
  });

  it("go-to-line shows errors in place of the hint and hands a target on", () => {
    const onSubmit = vi.fn();
    render(<GoToLinePopup totalLines={1000} indexingPercent={null} openRequest={1} onSubmit={onSubmit} onClose={() => {}} />);
    const input = document.querySelector<HTMLInputElement>(".zorvane-goto-input")!;
    const hint = () => document.getElementById("zorvane-goto-hint")!;
    expect(hint().textContent).toBe("Line 1–1,000, optionally :column");
    typeInto(input, "1001");
    key(input, "Enter");
    expect(hint().textContent).toBe("Line 1,001 is past the end (last line is 1,000).");
    expect(hint().getAttribute("role")).toBe("alert");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(onSubmit).not.toHaveBeenCalled();
    typeInto(input, "12 : 3");
    expect(hint().classList.contains("zorvane-goto-error")).toBe(false);
    key(input, "Enter");
    expect(onSubmit).toHaveBeenCalledWith({ line: 12, column: 3 });
  });

  it("a press outside closes a popup with the reason outside", () => {
    const onClose = vi.fn();
    render(<GoToLinePopup totalLines={null} indexingPercent={42.6} openRequest={1} onSubmit={() => {}} onClose={onClose} />);
    act(() => {
      document.querySelector(".zorvane-goto-input")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledWith("outside");
  });

  it("open-path consumes Escape, Tab and Enter; arrows only with candidates", async () => {
    const completePath = vi.fn(async (input: string) =>
      input === "" ? [] : [{ name: "notes.md", text: "notes.md", isDir: false }],
    );
    const resolveOpenPath = vi.fn(async (input: string) => `/home/u/${input}`);
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    const windowKeys = vi.fn();
    window.addEventListener("keydown", windowKeys);
    try {
      render(<OpenPathPopup openRequest={1} backend={{ completePath, resolveOpenPath }} onSubmit={onSubmit} onClose={onClose} />);
      await flush();
      const input = document.querySelector<HTMLInputElement>(".zorvane-openpath-input")!;
      expect(completePath).toHaveBeenCalledWith("");
      expect(key(input, "ArrowDown").defaultPrevented).toBe(false);
      typeInto(input, "no");
      await flush();
      expect(document.querySelectorAll(".zorvane-openpath-item")).toHaveLength(1);
      expect(input.getAttribute("aria-expanded")).toBe("true");
      expect(key(input, "ArrowDown").defaultPrevented).toBe(true);
      expect(input.getAttribute("aria-activedescendant")).toBe("zorvane-openpath-opt-0");
      expect(key(input, "Tab").defaultPrevented).toBe(true);
      expect(input.value).toBe("notes.md");
      key(input, "Enter");
      await flush();
      expect(resolveOpenPath).toHaveBeenCalledWith("notes.md");
      expect(onSubmit).toHaveBeenCalledWith("/home/u/notes.md");
      key(input, "Escape");
      expect(onClose).toHaveBeenCalledWith("escape");
      // only the unhandled ArrowDown got through
      expect(windowKeys).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("keydown", windowKeys);
    }
  });
});
