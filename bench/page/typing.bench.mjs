// Typing in a 4000-line window of a 4 GB file against typing in a new, small
// tab of the same window, in the real program (run by bench/suites/52-typing.sh
// through e2e/run.mjs). Lines go to $ZV_BENCH_OUT, not to the test output.
//
// Key-to-paint is keydown → the end of the next frame: a message posted from
// the first animation frame after the key runs once that frame's callbacks,
// style, layout and paint are done. Frame gaps are the times between
// consecutive animation frames from the first key to the last one's frame.
//
// Two roads for the keys, since one WebDriver call per key paces the typing
// at the driver's round trip:
//   webdriver  each key is one WebDriver key action (real key events)
//   inpage     the page types the keys itself, one every 29–39 ms (a fast
//              typist), as text inserted into the focused editor element
//              (the browser's own editing road, which the editor reads back
//              from the DOM); the "keydown" is the insertion's start
//
// Three tabs: the window, a plain (Untitled) tab holding the window's 4000
// lines, which tells the window's own work from the cost of a document that
// size, and a new, empty tab.
//
//   typing_{road}_{p50,p95,max}_{4000_lines,plain_4000_lines,small_tab}   key → end of next frame
//   typing_{road}_frame_gap_max_{…}                      longest frame gap after the first key
//   typing_{road}_p50_4000_lines_vs_small                ratio of the p50s
//   typing_{road}_p50_4000_lines_vs_plain_4000_lines     the window against a plain tab of its size
//   typing_frame_gap_idle_max                            longest frame gap with no key at all (the
//                                                        reference for the frame gaps)
//   typing_frame_gap_max_late_task                       the longest gap while a 4 ms task starts 14 ms
//                                                        into every fourth frame: a frame waits for the
//                                                        task running at its due time, with no editing
//   ratio typing_{road}_frame_gap_max_4000_lines_vs_idle
//   typing_inpage_*_code_4000_lines                      in-page keys in a 4000-line window of a 72 MiB
//                                                        JSON file, which the back end highlights: each
//                                                        edit is sent to it and its reply recolours the
//                                                        changed range
//   typing_inpage_{editor_update,dispatch}_mean_*        the editor's own update per key, and the
//                                                        whole dispatch (with what the page does on it)
//   typing_inpage_key_task_{mean,max}_*                  the key's whole task: the browser's editing,
//                                                        the editor reading it back and its update
import assert from "node:assert/strict";
import { closeSync, existsSync, openSync, readdirSync, readFileSync, readlinkSync, statSync, writeSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "../../e2e/lib/app.mjs";
import { focusEditor, pageState, pressKeys, waitForPage, withView } from "../../e2e/page-support.mjs";
import { activeTab } from "../../e2e/lib/tabs.mjs";
import { dataFile, ratio, report } from "./output.mjs";

// A JSON file just over the size that opens as a window (64 MiB), so that the
// back end highlights the window and every edit goes to it; kept beside the
// other generated files.
const CODE_BYTES = 72 * 1024 * 1024;
function codeFile() {
  const file = path.join(path.dirname(dataFile("zorvane-page-4g.log", 4 * 1024 ** 3)), "zorvane-typing-72m.json");
  if (existsSync(file) && statSync(file).size >= CODE_BYTES) return file;
  const fd = openSync(file, "w");
  try {
    writeSync(fd, "[\n");
    let written = 2;
    for (let i = 0; written < CODE_BYTES; ) {
      let block = "";
      for (let k = 0; k < 4096; k++, i++) block += `  { "id": ${i}, "name": "the quick brown fox", "ok": ${i % 2 === 0} },\n`;
      writeSync(fd, block);
      written += Buffer.byteLength(block);
    }
    writeSync(fd, '  { "id": -1 }\n]\n');
  } finally {
    closeSync(fd);
  }
  return file;
}

const KEYS = Number(process.env.ZV_TYPING_KEYS || 200);


// Installed once per measurement: the key hook, the frame loop and the
// in-page typist. Everything is read back with `window.__typing`.
const PROBE = `
  if (window.__typingOff) window.__typingOff();
  const T = (window.__typing = { keys: [], latencies: [], frames: [], on: true, done: false });
  const ch = new MessageChannel();
  const pending = [];
  ch.port1.onmessage = () => { const t0 = pending.shift(); T.latencies.push(performance.now() - t0); };
  const mark = (t0) => {
    T.keys.push(t0);
    requestAnimationFrame(() => { pending.push(t0); ch.port2.postMessage(0); });
  };
  const onKey = (e) => { if (!e.isComposing) mark(performance.now()); };
  window.addEventListener('keydown', onKey, true);
  // each frame's start, and when the work after its callbacks (style,
  // layout, paint) was done
  T.painted = [];
  const fc = new MessageChannel();
  fc.port1.onmessage = () => T.painted.push(performance.now());
  const tick = (t) => { T.frames.push(t); fc.port2.postMessage(0); if (T.on) requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  // with tracing: a timer chain that shows whether the page's thread was
  // busy during a long frame gap, or free while no frame came
  T.beats = [];
  T.origin = performance.timeOrigin;
  if (window.__typingTrace) {
    const beat = () => { T.beats.push(performance.now()); if (T.on) setTimeout(beat, 2); };
    beat();
  }
  window.__typingOff = () => { T.on = false; window.removeEventListener('keydown', onKey, true); };
  // the in-page typist: inserts into the focused editor as the browser does
  // for a typed character, then reads the key's frame as above
  window.__typeInPage = (n) => {
    window.removeEventListener('keydown', onKey, true);
    // where a key's time goes: the editor's own update, and the whole
    // dispatch (the update and everything the page does on it at once)
    const view = document.querySelector('.cm-content').cmTile.view;
    const B = (T.breakdown = { update: [], dispatch: [], task: [] });
    const update = view.update.bind(view);
    const dispatch = view.dispatch.bind(view);
    let inKey = false;
    view.update = (trs) => { const a = performance.now(); update(trs); if (inKey) B.update.push(performance.now() - a); };
    view.dispatch = (...args) => {
      const a = performance.now();
      dispatch(...args);
      if (!inKey) return;
      B.dispatch.push(performance.now() - a);
      inKey = false;
    };
    T.restore = () => { delete view.update; delete view.dispatch; };
    let i = 0;
    const step = () => {
      if (i >= n) { T.restore(); T.done = true; return; }
      const t0 = performance.now();
      inKey = true;
      document.execCommand('insertText', false, 'abcdefghij'[i % 10]);
      // the key's whole task: the browser's editing, the editor reading the
      // change back (a microtask queued during the insertion) and its update
      queueMicrotask(() => B.task.push(performance.now() - t0));
      mark(t0);
      i++;
      // about 30 keys a second, never a whole number of frames apart, so the
      // keys fall at every point of the frame rather than all at one
      setTimeout(step, 29 + ((i * 7) % 11));
    };
    step();
  };
`;

const TRACE = process.env.ZV_PAGE_TRACE ? "window.__typingTrace = true;" : "";

// With tracing: how long the program's main thread and the web process's
// main thread ran, and how long they waited for a CPU while runnable, from
// /proc/…/schedstat sampled every millisecond (a wait is counted once the
// thread gets its CPU). A long frame gap with a long wait is the machine's,
// not the page's.
const MARK = `typing-${process.pid}`;
function programThreads() {
  const found = [];
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const exe = readlinkSync(`/proc/${d}/exe`);
      if (!/\/(zorvane|WebKitWebProcess)$/.test(exe)) continue;
      if (readFileSync(`/proc/${d}/environ`, "latin1").includes(`ZV_TYPING_MARK=${MARK}`))
        found.push({ name: exe.endsWith("/zorvane") ? "program" : "web process", pid: d });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}
function startSchedSampler() {
  const threads = programThreads().map((t) => ({ ...t, samples: [] }));
  const wallUs = () => (performance.timeOrigin + performance.now()) * 1000;
  const timer = setInterval(() => {
    for (const t of threads) {
      try {
        const [run, wait] = readFileSync(`/proc/${t.pid}/task/${t.pid}/schedstat`, "latin1").split(" ").map(Number);
        t.samples.push([wallUs(), run, wait]);
      } catch {
        // the process ended
      }
    }
  }, 1);
  return {
    stop: () => clearInterval(timer),
    /** Run and wait times (ms) of each main thread between two wall times (µs). */
    between(fromUs, toUs) {
      return threads.map((t) => {
        const at = (us) => t.samples.findLast((x) => x[0] <= us) ?? t.samples[0];
        const a = at(fromUs);
        const b = at(toUs);
        return a && b ? `${t.name} ran ${((b[1] - a[1]) / 1e6).toFixed(0)} waited ${((b[2] - a[2]) / 1e6).toFixed(0)}` : `${t.name} ?`;
      });
    },
  };
}
let sched = null;

function summary(t) {
  const sorted = [...t.latencies].sort((a, b) => a - b);
  assert.ok(sorted.length >= Math.min(KEYS, 10), `key presses reached the page (${sorted.length})`);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
  // frames from the first key's on; the last gap ends at the last key's frame
  const first = t.keys[0];
  const last = t.keys[t.keys.length - 1];
  let gapMax = 0;
  for (let i = 1; i < t.frames.length; i++) {
    if (t.frames[i - 1] < first || t.frames[i - 1] > last + 50) continue;
    gapMax = Math.max(gapMax, t.frames[i] - t.frames[i - 1]);
  }
  if (process.env.ZV_PAGE_TRACE) {
    console.log("latencies", JSON.stringify(t.latencies.map(Math.round)));
    console.log(`keys from wall ${((t.origin + first) * 1000).toFixed(0)} to ${((t.origin + last) * 1000).toFixed(0)} us`);
    // the long frames: when, the frame's own work, and the keys before it
    for (let i = 1; i < t.frames.length; i++) {
      const gap = t.frames[i] - t.frames[i - 1];
      if (gap <= 17 || t.frames[i - 1] < first || t.frames[i - 1] > last + 50) continue;
      const keysIn = t.keys.filter((k) => k >= t.frames[i - 1] && k < t.frames[i]).length;
      // the longest pause of the timer chain inside the gap: short means the
      // page was free and the frame itself did not come
      let beatGap = 0;
      for (let j = 1; j < t.beats.length; j++) {
        if (t.beats[j] < t.frames[i - 1] || t.beats[j - 1] > t.frames[i]) continue;
        beatGap = Math.max(beatGap, t.beats[j] - t.beats[j - 1]);
      }
      const wall = (t.origin + t.frames[i - 1]) * 1000;
      const threads = sched ? `; ${sched.between(wall, wall + (gap + 5) * 1000).join(", ")} ms` : "";
      console.log(
        `gap ${gap.toFixed(1)} at ${(t.frames[i - 1] - first).toFixed(0)} (wall ${wall.toFixed(0)} us): frame work ${(t.painted[i - 1] - t.frames[i - 1]).toFixed(1)}, keys ${keysIn}, longest timer pause ${beatGap.toFixed(1)}${threads}`,
      );
    }
    if (t.breakdown) console.log("dispatch", JSON.stringify(t.breakdown.dispatch.map((x) => Math.round(x))));
  }
  const mean = (xs) => (xs && xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : NaN);
  const b = t.breakdown;
  return {
    p50: at(0.5),
    p95: at(0.95),
    max: sorted[sorted.length - 1],
    gapMax,
    n: sorted.length,
    breakdown: b && { update: mean(b.update), dispatch: mean(b.dispatch), task: mean(b.task), taskMax: Math.max(...b.task) },
  };
}

// How this web view schedules frames, in the window before any key: the
// longest gap over 110 frames without input (after 10 to settle), then the
// longest gap while a 4 ms task starts 14 ms into every fourth frame, which
// holds that frame up by about 2 ms with no editing at all.
const CADENCE = `
  const done = arguments[arguments.length - 1];
  const busy = (ms) => { const end = performance.now() + ms; while (performance.now() < end); };
  const frames = [];
  const tick = (t) => {
    frames.push(t);
    const n = frames.length;
    if (n > 120 && n % 4 === 0) setTimeout(() => busy(4), 14);
    if (n < 240) requestAnimationFrame(tick);
    else {
      const gaps = frames.slice(1).map((f, i) => f - frames[i]);
      done(JSON.stringify({ idleMax: Math.max(...gaps.slice(10, 120)), lateTask: Math.max(...gaps.slice(121)), gaps: gaps.map(Math.round) }));
    }
  };
  requestAnimationFrame(tick);
`;

async function frameCadence(app) {
  await new Promise((r) => setTimeout(r, 500));
  const r = JSON.parse(await app.driver.executeAsyncScript(CADENCE));
  if (process.env.ZV_PAGE_TRACE) console.log("cadence gaps", JSON.stringify(r.gaps));
  return r;
}

async function settle(app) {
  await focusEditor(app);
  // let the page finish laying out the scroll that brought the cursor into view
  await new Promise((r) => setTimeout(r, 1000));
}

async function typeWithWebDriver(app, n) {
  await settle(app);
  await app.driver.executeScript(TRACE + PROBE);
  for (let i = 0; i < n; i++) await pressKeys(app, "abcdefghij"[i % 10]);
  await new Promise((r) => setTimeout(r, 200));
  return summary(JSON.parse(await app.driver.executeScript("window.__typingOff(); return JSON.stringify(window.__typing);")));
}

async function typeInPage(app, n) {
  await settle(app);
  await app.driver.executeScript(TRACE + PROBE + `window.__typeInPage(${n});`);
  await app.waitFor(() => app.driver.executeScript("return window.__typing.done;"), "the in-page typing", 1200);
  await new Promise((r) => setTimeout(r, 200));
  return summary(JSON.parse(await app.driver.executeScript("window.__typingOff(); return JSON.stringify(window.__typing);")));
}

function reportRoad(road, big, plain, small, frames) {
  const tabs = [
    ["4000_lines", big],
    ["plain_4000_lines", plain],
    ["small_tab", small],
  ];
  for (const [where, m] of tabs) {
    report(`typing_${road}_p50_${where}`, m.p50, "ms");
    report(`typing_${road}_p95_${where}`, m.p95, "ms");
    report(`typing_${road}_max_${where}`, m.max, "ms");
    report(`typing_${road}_frame_gap_max_${where}`, m.gapMax, "ms");
  }
  ratio(`typing_${road}_p50_4000_lines_vs_small`, big.p50, small.p50);
  ratio(`typing_${road}_p50_4000_lines_vs_plain_4000_lines`, big.p50, plain.p50);
  ratio(`typing_${road}_frame_gap_max_4000_lines_vs_idle`, big.gapMax, frames.idleMax);
  for (const [where, m] of tabs) {
    if (!m.breakdown) continue;
    report(`typing_${road}_editor_update_mean_${where}`, m.breakdown.update, "ms");
    report(`typing_${road}_dispatch_mean_${where}`, m.breakdown.dispatch, "ms");
    report(`typing_${road}_key_task_mean_${where}`, m.breakdown.task, "ms");
    report(`typing_${road}_key_task_max_${where}`, m.breakdown.taskMax, "ms");
  }
}

test("typing in a 4000-line window of a 4 GB file, against a plain tab of its lines and a small tab", async () => {
  let file = "";
  const app = await startApp({
    prepare: () => {
      file = dataFile("zorvane-page-4g.log", 4 * 1024 ** 3);
    },
    env: process.env.ZV_PAGE_TRACE ? { ZV_TYPING_MARK: MARK } : {},
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    if (process.env.ZV_PAGE_TRACE) sched = startSchedSampler();
    await app.driver.executeScript(
      "window.__zorvaneShell.event('open-files', JSON.stringify([{ kind: 'file', path: arguments[0] }]), true);",
      file,
    );
    let s = await waitForPage(app, (x) => activeTab(x)?.title === "zorvane-page-4g.log" && x.lines >= 500, "the 4 GB file", 1200);
    // grow the window to 4000 lines
    for (let i = 0; i < 20 && s.lines < 4000; i++) {
      const before = s.last;
      await withView(app, "(view) => { view.scrollDOM.scrollTop = view.scrollDOM.scrollHeight; }");
      s = await waitForPage(app, (x) => x.last !== before, "more lines");
    }
    assert.ok(s.lines >= 4000, `window of ${s.lines} lines`);
    const middle = `(view) => { const l = view.state.doc.line(Math.floor(view.state.doc.lines / 2));
                   view.dispatch({ selection: { anchor: l.from }, scrollIntoView: true }); }`;
    const windowText = await withView(app, "(view) => view.state.doc.toString()");
    await withView(app, middle);
    const frames = await frameCadence(app);
    const bigDriver = await typeWithWebDriver(app, KEYS);
    await withView(app, middle);
    const bigPage = await typeInPage(app, KEYS);
    const after = await pageState(app);
    assert.ok(activeTab(after).dirty, "the large tab is edited");
    assert.ok(after.lines >= 4000, `window of ${after.lines} lines after typing`);

    // the same lines in a plain tab, typed the same way
    await pressKeys(app, "t", { ctrl: true });
    await waitForPage(app, (x) => activeTab(x)?.title === "Untitled", "a new tab");
    await withView(app, "(view, text) => view.dispatch({ changes: { from: 0, insert: text } })", windowText);
    await waitForPage(app, (x) => x.lines === s.lines, "the window's lines in a plain tab");
    await withView(app, middle);
    const plainDriver = await typeWithWebDriver(app, KEYS);
    await withView(app, middle);
    const plainPage = await typeInPage(app, KEYS);

    const tabsBefore = (await pageState(app)).tabs.length;
    await pressKeys(app, "t", { ctrl: true });
    await waitForPage(app, (x) => x.tabs.length === tabsBefore + 1 && x.lines === 1, "a new empty tab");
    const smallDriver = await typeWithWebDriver(app, KEYS);
    const smallPage = await typeInPage(app, KEYS);

    // a window the back end highlights
    await app.driver.executeScript(
      "window.__zorvaneShell.event('open-files', JSON.stringify([{ kind: 'file', path: arguments[0] }]), true);",
      codeFile(),
    );
    let c = await waitForPage(app, (x) => activeTab(x)?.title === "zorvane-typing-72m.json" && x.lines >= 500, "the JSON file", 1200);
    for (let i = 0; i < 20 && c.lines < 4000; i++) {
      const before = c.last;
      await withView(app, "(view) => { view.scrollDOM.scrollTop = view.scrollDOM.scrollHeight; }");
      c = await waitForPage(app, (x) => x.last !== before, "more lines");
    }
    await withView(app, middle);
    await app.waitFor(() => app.driver.executeScript("return document.querySelectorAll('.cm-content [class*=\"cm-ts-\"]').length > 0;"), "highlight marks", 600);
    const codePage = await typeInPage(app, KEYS);
    const marked = await app.driver.executeScript("return document.querySelectorAll('.cm-content [class*=\"cm-ts-\"]').length;");
    assert.ok(marked > 0, "the window keeps its highlight marks while typing");

    report("typing_frame_gap_idle_max", frames.idleMax, "ms");
    report("typing_frame_gap_max_late_task", frames.lateTask, "ms");
    reportRoad("webdriver", bigDriver, plainDriver, smallDriver, frames);
    reportRoad("inpage", bigPage, plainPage, smallPage, frames);
    report("typing_inpage_p50_code_4000_lines", codePage.p50, "ms");
    report("typing_inpage_max_code_4000_lines", codePage.max, "ms");
    report("typing_inpage_frame_gap_max_code_4000_lines", codePage.gapMax, "ms");
    report("typing_inpage_dispatch_mean_code_4000_lines", codePage.breakdown.dispatch, "ms");
    report("typing_inpage_key_task_mean_code_4000_lines", codePage.breakdown.task, "ms");
    ratio("typing_inpage_key_task_mean_code_4000_lines_vs_plain_4000_lines", codePage.breakdown.task, plainPage.breakdown.task);
  } finally {
    sched?.stop();
    await app.stop();
  }
});
