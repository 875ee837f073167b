import { describe, expect, it } from "vitest";
import { formatSize, indexingText, languageOptions, lineEndingTitle, loadedWindowText } from "./format";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10239, "10.0 KB"],
    [10240, "10 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [2048, "2.0 KB"],
    [1073741824, "1.0 GB"],
    [1024 ** 4, "1.0 TB"],
    [1024 ** 5, "1024 TB"],
    [1024 ** 6, "1048576 TB"],
  ])("%d gives %s", (count, text) => {
    expect(formatSize(count)).toBe(text);
  });
});

describe("lineEndingTitle", () => {
  it.each([
    ["LF", "Line endings: LF (Unix, macOS)"],
    ["CRLF", "Line endings: CRLF (Windows)"],
    ["CR", "Line endings: CR (classic Mac OS)"],
    ["NEL", "Line endings: NEL"],
    ["constructor", "Line endings: constructor"],
  ])("%s", (le, title) => expect(lineEndingTitle(le)).toBe(title));
});

describe("status texts", () => {
  it("caps and rounds the indexing percent", () => {
    expect(indexingText(99.6)).toBe("Indexing… 100%");
    expect(indexingText(41.4)).toBe("Indexing… 41%");
    expect(indexingText(130)).toBe("Indexing… 100%");
  });
  it("shows the loaded window as 1-based file lines", () => {
    expect(loadedWindowText(1_000_000, 1_004_000, 12_000_000, "en-US")).toBe("Loaded 1,000,001–1,004,000 of 12,000,000");
    expect(loadedWindowText(0, 500, null, "en-US")).toBe("Loaded 1–500");
  });
  it("lists the language first and each name once", () => {
    expect(languageOptions("Rust", ["Rust", "C", "C"])).toEqual(["Rust", "C"]);
    expect(languageOptions("Plain Text", [])).toEqual(["Plain Text"]);
  });
});
