// Path identity and naming of tabs. Pure: no DOM, no back end.
import type { EditorMode } from "./types";

const DRIVE_START = /^[A-Za-z]:[\\/]/;
const DRIVE_SEGMENT = /^[A-Za-z]:$/;

/** Separators to "/", "." and ".." resolved; Windows-style paths lower-cased. */
export function normalizePathForCompare(path: string): string {
  const windows = DRIVE_START.test(path) || path.startsWith("\\\\");
  const slashed = path.replace(/\\/g, "/");
  const out: string[] = [];
  for (const seg of slashed.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") {
      if (out.length === 1 && DRIVE_SEGMENT.test(out[0])) continue;
      if (out.length === 0 || out[out.length - 1] === "..") out.push("..");
      else out.pop();
      continue;
    }
    out.push(seg);
  }
  let joined = out.join("/");
  if (windows && slashed.startsWith("//")) joined = "//" + joined;
  else if (slashed.startsWith("/")) joined = "/" + joined;
  return windows ? joined.toLowerCase() : joined;
}

export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return a === b || normalizePathForCompare(a) === normalizePathForCompare(b);
}

/** The last segment, trailing separators cut; the whole path when empty. */
export function titleFromPath(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const i = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  const name = trimmed.slice(i + 1);
  return name === "" ? path : name;
}

export function fileExtension(path: string): string {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const seg = path.slice(i + 1);
  const dot = seg.lastIndexOf(".");
  if (dot <= 0) return "";
  return seg.slice(dot + 1).toLowerCase();
}

export function countLines(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

const MARKDOWN_EXTS = new Set(["md", "markdown", "mdx"]);
const CODE_EXTS = new Set(
  "py rs js jsx ts tsx go c h cpp cc hpp java rb php sh bash zsh json yaml yml toml html htm css scss sql m mm kt swift cs".split(
    " ",
  ),
);

export function guessMode(path: string): EditorMode {
  const ext = fileExtension(path);
  if (MARKDOWN_EXTS.has(ext)) return "markdown";
  if (CODE_EXTS.has(ext)) return "code";
  return "plaintext";
}

export const modeGuess = { markdown: MARKDOWN_EXTS, code: CODE_EXTS };
