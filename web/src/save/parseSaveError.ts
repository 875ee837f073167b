// Tells apart the three save refusals the user can settle from every other
// failure. The back end's refusals arrive as plain text, sometimes behind an
// "Error:" prefix.
import { errorText } from "../backend/client";

export type SaveErrorKind = "changed-on-disk" | "lossy-decode" | "encoding-change" | "other";

export interface SaveError {
  kind: SaveErrorKind;
  message: string;
}

const CODED: { pattern: RegExp; kind: SaveErrorKind; fallback: string }[] = [
  {
    pattern: /^(?:Error:\s*)?CHANGED_ON_DISK:\s*(.*)$/s,
    kind: "changed-on-disk",
    fallback: "the file changed on disk since it was opened",
  },
  {
    pattern: /^(?:Error:\s*)?LOSSY_DECODE:\s*(.*)$/s,
    kind: "lossy-decode",
    fallback: "the file has bytes that aren't valid in its encoding",
  },
  {
    pattern: /^(?:Error:\s*)?ENCODING_CHANGE:\s*(.*)$/s,
    kind: "encoding-change",
    fallback: "the text can't be saved in the file's encoding",
  },
];

export function parseSaveError(failure: unknown): SaveError {
  const text = errorText(failure);
  for (const { pattern, kind, fallback } of CODED) {
    const m = pattern.exec(text);
    if (m) return { kind, message: m[1] === "" ? fallback : m[1] };
  }
  return { kind: "other", message: text };
}
