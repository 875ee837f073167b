// The read-only tabs that stand for a stored file that is gone or cannot be
// read. They keep the path, so the next session save keeps them too.
import { titleFromPath } from "../docs/paths";
import type { DocumentRecord } from "../docs/types";

export function notFoundPlaceholder(base: DocumentRecord, path: string): DocumentRecord {
  return {
    ...base,
    path,
    title: `${titleFromPath(path)} (not found)`,
    placeholder: "not-found",
    content: `This file could not be found:\n${path}\n\nIt may have been moved or deleted since Zorvane last saved this session.`,
  };
}

export function unreadablePlaceholder(base: DocumentRecord, path: string, error: string): DocumentRecord {
  return {
    ...base,
    path,
    title: `${titleFromPath(path)} (unreadable)`,
    placeholder: "unreadable",
    content: `This file exists but could not be read:\n${path}\n\n${error}`,
  };
}
