// Pure parts of the tab and mode actions.
/** The tab selected by "next-tab"/"previous-tab"/"tab-N"/"last-tab", or null. */
export function tabForAction(action: string, ids: readonly string[], activeId: string): string | null {
  const n = ids.length;
  const at = Math.max(0, ids.indexOf(activeId));
  if (action === "next-tab" || action === "previous-tab") {
    if (n < 2) return null;
    const step = action === "next-tab" ? 1 : -1;
    return ids[(at + step + n) % n];
  }
  if (action === "last-tab") {
    const last = ids[n - 1];
    return last !== undefined && last !== activeId ? last : null;
  }
  const m = /^tab-([1-8])$/.exec(action);
  if (m) {
    const id = ids[Number(m[1]) - 1];
    return id !== undefined && id !== activeId ? id : null;
  }
  return null;
}

/** "toggle-mode": markdown ↔ plaintext; code stays. */
export function toggledMode(mode: "markdown" | "plaintext" | "code"): "markdown" | "plaintext" | "code" {
  return mode === "markdown" ? "plaintext" : mode === "plaintext" ? "markdown" : mode;
}
