// Display names of the back end's encodings, and the format a save sends.
import type { LineEnding } from "./types";

const DISPLAY: Record<string, string> = {
  "utf-8": "UTF-8",
  "utf-8-bom": "UTF-8 with BOM",
  "utf-16le": "UTF-16 LE",
  "utf-16be": "UTF-16 BE",
  "utf-16le-nobom": "UTF-16 LE (no BOM)",
  "utf-16be-nobom": "UTF-16 BE (no BOM)",
  "windows-1252": "Windows-1252",
};

export const defaultFormat = { encodingId: "utf-8", lineEnding: "LF" as LineEnding };

export function encodingDisplayName(id: string): string {
  return DISPLAY[id] ?? id;
}

export function formatFromReply(reply: { encoding: string; encodingId: string; lineEnding: LineEnding }): {
  encoding: string;
  encodingId: string;
  lineEnding: LineEnding;
} {
  return { encoding: reply.encoding, encodingId: reply.encodingId, lineEnding: reply.lineEnding };
}

export function saveFormatOf(record: { encodingId: string; lineEnding: LineEnding }): {
  encoding: string;
  lineEnding: LineEnding;
} {
  return { encoding: record.encodingId, lineEnding: record.lineEnding };
}
