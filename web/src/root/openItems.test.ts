import { describe, expect, it } from "vitest";
import type { OpenItem } from "../backend/types";
import { handleOpenItems } from "./openItems";

describe("handleOpenItems", () => {
  it("opens the files together first, then handles each other item in order", () => {
    const log: string[] = [];
    const items: OpenItem[] = [
      { kind: "missing", path: "/gone/away.txt" },
      { kind: "file", path: "/a.txt" },
      { kind: "folder", path: "/home/ann/projects/" },
      { kind: "newFile", path: "/n.md", mode: "markdown", language: "Markdown", baseline: { stamp: "absent", lossy: false } },
      { kind: "file", path: "/b.txt" },
    ];
    handleOpenItems(items, {
      openPaths: (paths, source) => log.push(`open ${paths.join(",")} (${source})`),
      openNewFileItem: (item) => log.push(`new ${item.path}`),
      showToast: (kind, message) => log.push(`${kind}: ${message}`),
    });
    expect(log).toEqual([
      "open /a.txt,/b.txt (file from Open With)",
      "error: File not found: /gone/away.txt",
      "info: Zorvane opens files, not folders: projects is a folder.",
      "new /n.md",
    ]);
  });

  it("does nothing for an empty list", () => {
    const log: string[] = [];
    handleOpenItems([], { openPaths: () => log.push("open"), openNewFileItem: () => log.push("new"), showToast: () => log.push("toast") });
    expect(log).toEqual([]);
  });
});
