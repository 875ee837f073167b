import { describe, expect, it, vi } from "vitest";
import type { ExportArgs } from "../backend/types";
import { newDocumentRecord } from "../docs/records";
import type { DocumentRecord } from "../docs/types";
import { defaultExportName, outputConflict, runExportFlow, type ExportDeps, type ExportFormat } from "./flow";

function doc(fields: Partial<DocumentRecord> = {}): DocumentRecord {
  return { ...newDocumentRecord({ wrapDefault: true, rulerDefault: false }), ...fields };
}

function harness(active: DocumentRecord, answers: (string | null)[], opts: Partial<ExportDeps> = {}) {
  const toasts: [string, string][] = [];
  const calls: ExportArgs[] = [];
  const dialogs: unknown[] = [];
  const deps: ExportDeps = {
    getActiveDoc: () => active,
    getDocs: () => [active],
    exportDocument: async (a) => {
      calls.push(a);
      return null;
    },
    loadDialog: async () => ({
      save: async (o) => {
        dialogs.push(o);
        return answers.length ? (answers.shift() ?? null) : null;
      },
    }),
    showToast: (kind, message) => toasts.push([kind, message]),
    codeFont: (mode) => `"JetBrains Mono", ${mode}-fallback`,
    locale: () => "en-GB",
    tableWidths: async () => [[25, 75], null],
    ...opts,
  };
  return { deps, toasts, calls, dialogs };
}

describe("export flow", () => {
  it.each([
    ["notes.md", "pdf", "notes.pdf"],
    ["archive.tar.gz", "html", "archive.tar.html"],
    ["Untitled", "png", "Untitled.png"],
    [".bashrc", "html", "export.html"],
    ["weird.", "pdf", "weird..pdf"],
    ["dir.v2/file", "pdf", "dir.v2/file.pdf"],
  ] as [string, ExportFormat, string][])("proposes a name for %s as %s", (title, format, name) => {
    expect(defaultExportName(title, format)).toBe(name);
  });

  it("sends the document with everything the back end renders it with", async () => {
    const h = harness(doc({ title: "notes.md", mode: "markdown", content: "# Hi\n" }), ["/tmp/out/notes.pdf"]);
    await runExportFlow(h.deps, "pdf");
    expect(h.dialogs).toEqual([{ defaultPath: "notes.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] }]);
    expect(h.calls).toEqual([
      {
        source: "# Hi\n",
        title: "notes.md",
        mode: "markdown",
        format: "pdf",
        outPath: "/tmp/out/notes.pdf",
        codeFont: '"JetBrains Mono", markdown-fallback',
        locale: "en-GB",
        tableWidths: [[25, 75], null],
      },
    ]);
    expect(h.toasts).toEqual([["info", "Exported to /tmp/out/notes.pdf"]]);
  });

  it("sends no table widths for plain and code documents", async () => {
    for (const mode of ["plaintext", "code"] as const) {
      const h = harness(doc({ title: "a.txt", mode }), ["/tmp/a.png"]);
      await runExportFlow(h.deps, "png");
      expect(h.calls[0]).not.toHaveProperty("tableWidths");
      expect(h.dialogs[0]).toEqual({ defaultPath: "a.png", filters: [{ name: "PNG Image", extensions: ["png"] }] });
    }
  });

  it.each([
    [{ loading: true }, "Export failed: big.log is still loading."],
    [{ degraded: true }, "Export failed: big.log is too large to export: only part of it is loaded."],
    [{ placeholder: "not-found" as const }, "Export failed: big.log couldn't be opened, so there's nothing to export."],
  ])("refuses %o before any dialog", async (fields, message) => {
    const h = harness(doc({ title: "big.log", ...fields }), ["/tmp/x.html"]);
    await runExportFlow(h.deps, "html");
    expect(h.dialogs).toEqual([]);
    expect(h.calls).toEqual([]);
    expect(h.toasts).toEqual([["error", message]]);
  });

  it("ends quietly when the dialog is cancelled", async () => {
    const h = harness(doc(), [null]);
    await runExportFlow(h.deps, "html");
    expect(h.calls).toEqual([]);
    expect(h.toasts).toEqual([]);
  });

  it("shows the back end's refusal and a failing dialog as they are worded", async () => {
    const msg = "the document is too long for a single image (20000 px tall; the limit is 16384 px). Export it as PDF instead";
    const h = harness(doc(), ["/tmp/x.png"], { exportDocument: () => Promise.reject(msg) });
    await runExportFlow(h.deps, "png");
    expect(h.toasts).toEqual([["error", `Export failed: ${msg}`]]);

    const d = harness(doc(), [], { loadDialog: () => Promise.reject(new Error("no dialog component")) });
    await runExportFlow(d.deps, "pdf");
    expect(d.toasts).toEqual([["error", "Export failed: no dialog component"]]);
  });

  it("asks for another name instead of replacing the document or an unsaved tab", async () => {
    const self = doc({ title: "notes.md", path: "/home/u/notes.md", mode: "markdown" });
    const draft = doc({ title: "draft.html", path: "/home/u/draft.html", dirty: true });
    const clean = doc({ title: "old.html", path: "/home/u/old.html" });
    const h = harness(self, ["/home/u//notes.md", "/home/u/./draft.html", "/home/u/old.html"], {
      getDocs: () => [self, draft, clean],
    });
    await runExportFlow(h.deps, "html");
    expect(h.dialogs).toHaveLength(3);
    expect(h.calls.map((c) => c.outPath)).toEqual(["/home/u/old.html"]);
    expect(h.toasts).toEqual([
      ["error", "Export failed: notes.md can't be replaced by its own export. Choose another name."],
      ["error", "Export failed: draft.html is open with unsaved changes. Choose another name."],
      ["info", "Exported to /home/u/old.html"],
    ]);
    expect(outputConflict("/home/u/notes.md/", self, [self])).not.toBeNull();
    expect(outputConflict("/home/u/notes.mdx", self, [self])).toBeNull();
  });

  it("takes the text and title of the moment the export starts", async () => {
    let active = doc({ title: "a.md", mode: "markdown", content: "first" });
    const h = harness(active, ["/tmp/a.html"], {
      getActiveDoc: () => active,
      loadDialog: async () => ({
        save: async () => {
          active = { ...active, content: "edited meanwhile" };
          return "/tmp/a.html";
        },
      }),
    });
    const exported = vi.fn();
    h.deps.exportDocument = async (a) => exported(a.source);
    await runExportFlow(h.deps, "html");
    expect(exported).toHaveBeenCalledWith("first");
  });
});
