// User-timing marks along the open of a file, so the page benchmark can
// break its first paint down. One mark per step of an open: cheap, and only
// taken on opening and showing a document, never while typing.
export const OPEN_MARK_PREFIX = "zorvane-open:";

export function markOpen(step: string): void {
  try {
    performance.mark(OPEN_MARK_PREFIX + step);
  } catch {
    // no user timing here: nothing to record
  }
}
