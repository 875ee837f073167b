import { describe, expect, it } from "vitest";
import { countLines, fileExtension, guessMode, normalizePathForCompare, samePath, titleFromPath } from "./paths";

describe("normalizePathForCompare", () => {
  it.each([
    ["C:\\Users\\Ann\\Notes.TXT", "c:/users/ann/notes.txt"],
    ["c:/users/ann/notes.txt", "c:/users/ann/notes.txt"],
    ["C:\\..\\x.txt", "c:/x.txt"],
    ["C:/a/./b/../c", "c:/a/c"],
    ["\\\\Server\\Share\\Dir\\F.txt", "//server/share/dir/f.txt"],
    ["../../a/b", "../../a/b"],
    ["a/../../b", "../b"],
    ["/home/Ann//x/./y/../z", "/home/Ann/x/z"],
    ["/..", "/.."],
    ["", ""],
  ])("%s → %s", (input, want) => {
    expect(normalizePathForCompare(input)).toBe(want);
  });
});

describe("samePath", () => {
  it.each([
    ["C:\\Users\\Ann\\Notes.TXT", "c:/users/ann/notes.txt", true],
    ["/home/ann/a.txt", "/home/Ann/a.txt", false],
    ["/home/ann/./a.txt", "/home/ann/x/../a.txt", true],
    ["", "", false],
    [null, null, false],
    ["/a", null, false],
  ] as const)("%s vs %s → %s", (a, b, want) => {
    expect(samePath(a, b)).toBe(want);
  });
});

describe("titleFromPath", () => {
  it.each([
    ["/home/ann/notes.md", "notes.md"],
    ["C:\\dir\\file.txt", "file.txt"],
    ["/home/ann/dir/", "dir"],
    ["/", "/"],
    ["plain", "plain"],
  ])("%s → %s", (p, want) => expect(titleFromPath(p)).toBe(want));
});

describe("fileExtension and guessMode", () => {
  it.each([
    ["/a/b/README.MD", "md", "markdown"],
    ["/a/b.d/file", "", "plaintext"],
    ["/a/.bashrc", "", "plaintext"],
    ["C:\\x\\main.RS", "rs", "code"],
    ["/x/archive.tar.gz", "gz", "plaintext"],
    ["/x/App.tsx", "tsx", "code"],
    ["/x/notes.txt", "txt", "plaintext"],
  ])("%s → %s, %s", (p, ext, mode) => {
    expect(fileExtension(p)).toBe(ext);
    expect(guessMode(p)).toBe(mode);
  });
});

describe("countLines", () => {
  it.each([
    ["", 1],
    ["a", 1],
    ["a\n", 2],
    ["a\nb\nc", 3],
  ])("%j → %d", (t, n) => expect(countLines(t)).toBe(n));
});
