// @vitest-environment jsdom
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { StatusBar, type StatusBarProps } from "./StatusBar";
import { createLiveCursorStore } from "../editor/reports";
import { mountRoot, unmountRoot } from "../testing/react";

let mounted: Root | null = null;

function render(over: Partial<StatusBarProps> = {}) {
  const props: StatusBarProps = {
    language: "Plain Text",
    encoding: "UTF-8",
    lineEnding: "LF",
    line: 1,
    column: 1,
    fileSizeBytes: 0,
    mode: "plaintext",
    onModeChange: vi.fn(),
    availableLanguages: [],
    onLanguageOverride: vi.fn(),
    ...over,
  };
  const { root } = mountRoot();
  mounted = root;
  act(() => mounted!.render(<StatusBar {...props} />));
  return props;
}

const items = () => [...document.querySelectorAll(".zorvane-status-item")].map((e) => e.textContent);
const languageSelect = () => document.querySelector<HTMLSelectElement>('select[aria-label="Language"]');

describe("StatusBar", () => {
  it("shows the items in order, with their tooltips", () => {
    render({ lineEnding: "CRLF", line: 12, column: 7, fileSizeBytes: 1536 });
    expect(items()).toEqual(["UTF-8", "CRLF", "Ln 12, Col 7", "1.5 KB", "PlaintextMarkdownProgramming"]);
    expect(document.querySelector('[title="Line endings: CRLF (Windows)"]')).not.toBeNull();
    expect(document.querySelector('[title="Text encoding (preserved on save)"]')).not.toBeNull();
  });

  it("leaves out an empty line ending and the language outside code mode", () => {
    render({ lineEnding: "", mode: "markdown", language: "Markdown", availableLanguages: ["Rust"] });
    expect(items()).toEqual(["UTF-8", "Ln 1, Col 1", "0 B", "PlaintextMarkdownProgramming"]);
  });

  it("shows a code document's only language as text, and a select with candidates", () => {
    render({ mode: "code", language: "Rust", availableLanguages: ["Rust"] });
    expect(languageSelect()).toBeNull();
    expect(items()[0]).toBe("Rust");
    unmountRoot(mounted!);
    mounted = null;
    const p = render({ mode: "code", language: "Rust", availableLanguages: ["C", "Rust", "C++"] });
    const select = languageSelect()!;
    expect([...select.options].map((o) => o.value)).toEqual(["Rust", "C", "C++"]);
    expect(select.title).toBe("Manual language override");
    act(() => {
      select.value = "C++";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(p.onLanguageOverride).toHaveBeenCalledWith("C++");
  });

  it("shows indexing and the loaded window of a degraded document, with its badges", () => {
    render({
      degraded: true,
      indexingPercent: 99.6,
      loadedWindow: { start: 1_000_000, end: 1_004_000 },
      totalLines: null,
      line: 1_000_003,
    });
    const indexing = document.querySelector(".zorvane-status-indexing")!;
    expect(indexing.textContent).toBe("Indexing… 100%");
    expect(indexing.getAttribute("role")).toBe("status");
    expect(document.querySelector(".zorvane-status-loaded-window")!.textContent).toBe(
      `Loaded ${(1_000_001).toLocaleString()}–${(1_004_000).toLocaleString()}`,
    );
    expect(items()).toContain("Ln 1000003, Col 1");
    expect(document.querySelector(".zorvane-status-degraded-badge")!.textContent).toBe("Plain mode");
    expect(document.querySelector(".zorvane-status-preview-badge")).toBeNull();
  });

  it("hands the chosen mode back and marks preview", () => {
    const p = render({ mode: "markdown", previewMode: true });
    expect(document.querySelector(".zorvane-status-preview-badge")!.textContent).toBe("Preview");
    const select = document.querySelector<HTMLSelectElement>('select[aria-label="Document mode"]')!;
    expect(select.value).toBe("markdown");
    act(() => {
      select.value = "code";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(p.onModeChange).toHaveBeenCalledWith("code");
  });

  it("follows the editor's live cursor for its own document, with a large file's window start", () => {
    const cursor = createLiveCursorStore();
    render({ cursor, docId: "doc-2", line: 1_000_003, column: 4, lineOffset: 1_000_000 });
    const position = () => items().find((t) => t?.startsWith("Ln "));
    expect(position()).toBe("Ln 1000003, Col 4");
    act(() => cursor.set({ docId: "doc-2", line: 7, column: 9 }));
    expect(position()).toBe("Ln 1000007, Col 9");
    // another document's cursor is not this one's
    act(() => cursor.set({ docId: "doc-1", line: 50, column: 1 }));
    expect(position()).toBe("Ln 1000003, Col 4");
  });
});
