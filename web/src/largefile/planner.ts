// Where a large file's window of lines goes next. Pure: nothing here fetches
// or touches the editor. Line numbers are 0-based file lines, ends exclusive.

export interface LineRange {
  start: number;
  end: number;
}

export interface WindowConfig {
  /** Lines kept loaded on each side of what is visible. */
  overscan: number;
  /** Size the window is trimmed back to (edited lines may keep it longer). */
  maxLines: number;
  /** Least number of lines one extension fetches. */
  fetchChunk: number;
}

export const windowConfig: Readonly<WindowConfig> = Object.freeze({ overscan: 250, maxLines: 4000, fetchChunk: 1000 });

/** An edited window is not stretched further than this to reach a line. */
export const goToFarLimit = 20_000;

/** The file's line count when known, else null. */
export type LineTotal = number | null;

export type WindowPlan =
  | { kind: "reset"; fetch: LineRange; next: LineRange }
  | { kind: "extend"; fetchBefore: LineRange | null; fetchAfter: LineRange | null; next: LineRange }
  | { kind: "noop"; next: LineRange };

export function clampLine(n: number, total: LineTotal): number {
  const low = Math.max(0, n);
  return total === null ? low : Math.min(low, total);
}

export function windowContains(range: LineRange, line: number): boolean {
  return range.start <= line && line < range.end;
}

/** Shortens a range to maxLines by cutting whichever side has more lines
 *  outside the visible part plus overscan; that zone itself is never cut. */
export function trimWindow(range: LineRange, visible: LineRange, overscan: number, maxLines: number): LineRange {
  const zoneStart = Math.max(0, visible.start - overscan);
  const zoneEnd = visible.end + overscan;
  let { start, end } = range;
  while (end - start > maxLines) {
    const front = Math.max(0, zoneStart - start);
    const back = Math.max(0, end - zoneEnd);
    if (front === 0 && back === 0) break;
    const excess = end - start - maxLines;
    if (front >= back) start += Math.min(front, excess);
    else end -= Math.min(back, excess);
  }
  return { start, end };
}

export function planReset(visible: LineRange, total: LineTotal, config: WindowConfig = windowConfig): WindowPlan {
  const start = clampLine(visible.start - config.overscan, total);
  const end = Math.max(clampLine(visible.end + config.overscan, total), start);
  return { kind: "reset", fetch: { start, end }, next: { start, end } };
}

export function planGoTo(line: number, count: number, total: LineTotal, config: WindowConfig = windowConfig): WindowPlan {
  const at = Math.max(0, line);
  return planReset({ start: at, end: at + Math.max(1, count) }, total, config);
}

export function planWindow(
  window: LineRange,
  visibleIn: LineRange,
  total: LineTotal,
  config: WindowConfig = windowConfig,
): WindowPlan {
  const visible = { start: clampLine(visibleIn.start, total), end: clampLine(visibleIn.end, total) };
  // A far jump loads only around what is visible, never the lines in between.
  if (visible.start - window.end > config.fetchChunk || window.start - visible.end > config.fetchChunk) {
    return planReset(visible, total, config);
  }
  const needBefore = window.start > 0 && visible.start - window.start < config.overscan;
  const needAfter = (total === null || window.end < total) && window.end - visible.end < config.overscan;
  if (!needBefore && !needAfter) return { kind: "noop", next: { start: window.start, end: window.end } };

  const fetchBefore = needBefore
    ? {
        start: Math.max(0, Math.min(window.start - config.fetchChunk, visible.start - config.overscan)),
        end: window.start,
      }
    : null;
  const fetchAfter = needAfter
    ? {
        start: window.end,
        end: clampLine(Math.max(window.end + config.fetchChunk, visible.end + config.overscan), total),
      }
    : null;
  const extended = { start: fetchBefore ? fetchBefore.start : window.start, end: fetchAfter ? fetchAfter.end : window.end };
  const next = trimWindow(extended, visible, config.overscan, config.maxLines);
  return { kind: "extend", fetchBefore, fetchAfter, next };
}
