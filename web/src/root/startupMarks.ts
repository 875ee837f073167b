// Start-up marks for the start-up benchmark: times from navigation start of
// the steps to the first paint, posted to the shell's trace handler once for
// the empty editor and once more when the first file's text is first shown.
// The handler exists only when the program was started with its trace
// setting; without it nothing is kept or scheduled.
import { useLayoutEffect } from "react";
import { OPEN_MARK_PREFIX } from "../docs/openMarks";
import type { DocumentRecord } from "../docs/types";

type Handler = { postMessage(message: string): void };

function traceHandler(): Handler | undefined {
  return (globalThis as { webkit?: { messageHandlers?: { zorvaneTrace?: Handler } } }).webkit?.messageHandlers
    ?.zorvaneTrace;
}

const handler = traceHandler();
const marks: [string, number][] = [];

export function markStartup(name: string): void {
  if (handler && !marks.some(([n]) => n === name)) marks.push([name, performance.now()]);
}

function navigationMarks(): [string, number][] {
  const out: [string, number][] = [["nav_start", 0]];
  const nav = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
  if (nav && nav.responseEnd > 0) out.push(["html_received", nav.responseEnd]);
  const script = performance
    .getEntriesByType("resource")
    .find((e) => (e as PerformanceResourceTiming).initiatorType === "script") as PerformanceResourceTiming | undefined;
  if (script && script.responseEnd > 0) out.push(["main_script_received", script.responseEnd]);
  return out;
}

// The steps of the page's opens so far ("zorvane-open:first-range-sent"
// becomes "open_first_range_sent"), the first of each.
function openMarks(): [string, number][] {
  const out: [string, number][] = [];
  for (const e of performance.getEntriesByType("mark")) {
    if (!e.name.startsWith(OPEN_MARK_PREFIX)) continue;
    const name = "open_" + e.name.slice(OPEN_MARK_PREFIX.length).replace(/[^a-z0-9]+/gi, "_").toLowerCase();
    if (!out.some(([n]) => n === name)) out.push([name, e.startTime]);
  }
  return out;
}

let posted = 0;

// `extra` and the marks not posted yet.
function post(extra: [string, number][]): void {
  const origin = performance.timeOrigin;
  const all = [...extra, ...marks.slice(posted)];
  posted = marks.length;
  handler?.postMessage(JSON.stringify({ marks: all.map(([n, t]) => [n, origin + t]) }));
}

// The next frame ("PREFIX_frame"), then the task after it, which runs once
// that frame is painted ("PREFIX_paint").
function afterNextPaint(prefix: string, then: () => void): void {
  requestAnimationFrame(() => {
    markStartup(`${prefix}_frame`);
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      markStartup(`${prefix}_paint`);
      channel.port1.close();
      then();
    };
    channel.port2.postMessage(null);
  });
}

/** After the editor is mounted: the next frame, then the task after it (the paint), then the report. */
export function reportAfterFirstPaint(): void {
  if (!handler) return;
  markStartup("editor_mount");
  // The first style and layout of the page, which the frame would do anyway,
  // timed on its own.
  void document.body.offsetHeight;
  markStartup("first_layout");
  afterNextPaint("first", () => post(navigationMarks()));
}

let fileShown = false;

/** The first time the shown tab is a file with its text in the editor (the
 *  editor pane's own layout effect has put it there): the frame that paints
 *  it, then a second report with the open's steps. */
export function useFileFirstPaintMark(active: DocumentRecord): void {
  const shown = handler !== undefined && active.path !== null && (active.content.length > 0 || !active.loading);
  useLayoutEffect(() => {
    if (!shown || fileShown) return;
    fileShown = true;
    markStartup("file_shown");
    afterNextPaint("file", () => post(openMarks()));
  }, [shown]);
}

markStartup("script_start");
