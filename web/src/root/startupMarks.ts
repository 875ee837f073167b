// Start-up marks for the start-up benchmark: times from navigation start of
// the steps to the first paint, posted once to the shell's trace handler. The
// handler exists only when the program was started with its trace setting;
// without it nothing is kept or scheduled.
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

/** After the editor is mounted: the next frame, then the task after it (the paint), then the report. */
export function reportAfterFirstPaint(): void {
  if (!handler) return;
  markStartup("editor_mount");
  // The first style and layout of the page, which the frame would do anyway,
  // timed on its own.
  void document.body.offsetHeight;
  markStartup("first_layout");
  requestAnimationFrame(() => {
    markStartup("first_frame");
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      markStartup("first_paint");
      channel.port1.close();
      const origin = performance.timeOrigin;
      const all = [...navigationMarks(), ...marks].map(([n, t]) => [n, origin + t]);
      handler.postMessage(JSON.stringify({ marks: all }));
    };
    channel.port2.postMessage(null);
  });
}

markStartup("script_start");
