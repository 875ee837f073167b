// Line-index events from the back end, applied to the tabs they concern.
import { samePath } from "./paths";
import type { DocumentFields, DocumentRecord } from "./types";

/** Merges the fields into every tab of that file that still uses the back
 *  end's index: degraded tabs and tabs still loading. A whole-read tab has
 *  released its index and counts its lines from its text, so a late event
 *  must not bring back a stale count or progress. Returns the same list
 *  when nothing changes. */
export function applyIndexEvent(
  docs: readonly DocumentRecord[],
  path: string,
  fields: DocumentFields,
): readonly DocumentRecord[] {
  const hit = (d: DocumentRecord) => d.placeholder === null && samePath(d.path, path) && (d.degraded || d.loading);
  return docs.some(hit) ? docs.map((d) => (hit(d) ? { ...d, ...fields } : d)) : docs;
}
