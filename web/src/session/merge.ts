// Where restored tabs go among the tabs a window already has. Pure.
import { samePath } from "../docs/paths";
import { isPristineUntitled } from "../docs/records";
import type { DocumentRecord } from "../docs/types";

/** Restored tabs first, in stored order, then the window's own tabs; a tab
 *  already open for a file wins over its restored copy, and a lone empty
 *  Untitled tab gives way. A tab of the window's own that is active stays
 *  active; else the stored active tab, else the first. */
export function mergeRestoredDocs(
  current: readonly DocumentRecord[],
  restored: readonly DocumentRecord[],
  storedActiveIndex: number,
  currentActiveId: string,
): { docs: readonly DocumentRecord[]; activeId: string } {
  const kept = current.filter((r) => !isPristineUntitled(r));
  const next = [
    ...restored.filter((r) => r.path === null || !kept.some((k) => samePath(k.path, r.path))),
    ...kept,
  ];
  if (next.length === 0) return { docs: current, activeId: currentActiveId };
  if (kept.some((k) => k.id === currentActiveId)) return { docs: next, activeId: currentActiveId };
  const at = Math.min(Math.max(storedActiveIndex, 0), restored.length - 1);
  const wanted = restored[at];
  return { docs: next, activeId: wanted && next.includes(wanted) ? wanted.id : next[0].id };
}

/** Puts the tabs that the session lists back into its order, each into one of
 *  the places such tabs hold now; every other tab stays where it is. */
export function reorderBySession(
  records: readonly DocumentRecord[],
  storedPaths: readonly (string | null)[],
): readonly DocumentRecord[] {
  const sessionIndex = (r: DocumentRecord): number =>
    r.path === null ? -1 : storedPaths.findIndex((p) => samePath(p, r.path));
  const positions: number[] = [];
  const picked: { record: DocumentRecord; index: number }[] = [];
  records.forEach((record, pos) => {
    const index = sessionIndex(record);
    if (index === -1) return;
    positions.push(pos);
    picked.push({ record, index });
  });
  const sorted = [...picked].sort((a, b) => a.index - b.index); // stable
  if (sorted.every((s, i) => s === picked[i])) return records;
  const out = [...records];
  positions.forEach((pos, i) => {
    out[pos] = sorted[i].record;
  });
  return out;
}
