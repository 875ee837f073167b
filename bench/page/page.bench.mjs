// Measurements of the editor page in the real program (run by
// bench/suites/50-page.sh through e2e/run.mjs), each beside a reference taken
// in the same run. Lines go to $ZV_BENCH_OUT, not to the test output. Typing
// is measured in typing.bench.mjs.
//   page_open_4gb_first_paint   open_file sent → the first lines of a 4 GB file painted
//                               (reference: the same road for a 4 KB file), with its
//                               steps: replies, back-end handling (ZORVANE_COMMAND_TRACE),
//                               the bridge and waits, decoding, the tab, the editor, the DOM
//   page_web_process_rss_*      resident memory of the web process, with 60 MB open
//                               (reference: the same window with no file)
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "../../e2e/lib/app.mjs";
import { LINE_BYTES, lineText, makeLineFile, pageState, waitForPage } from "../../e2e/page-support.mjs";
import { activeTab } from "../../e2e/lib/tabs.mjs";
import { dataFile, ratio, report } from "./output.mjs";

/** Hands the page an open item the way the back end routes one to a ready
 *  window (an `open-files` event), so the page's own open flow runs. */
async function openAsFromBackEnd(app, file) {
  await app.driver.executeScript(
    "window.__zorvaneShell.event('open-files', JSON.stringify([{ kind: 'file', path: arguments[0] }]), true);",
    file,
  );
}

/** Resident memory (KiB) of the web processes of the program started in `dirs`. */
function webProcessRssKiB(dirs) {
  let total = 0;
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!comm.startsWith("WebKitWebProces")) continue;
      const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (!env.includes(`XDG_RUNTIME_DIR=${dirs.runtime}`)) continue;
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) total += Number(m[1]);
    } catch {
      // the process went away, or is not ours to read
    }
  }
  return total;
}

/** Times from the page's open_file to the first paint of `firstLine`: every
 *  command the page sent meanwhile (sent, replied), the open flow's own
 *  marks (zorvane-open:*), the lines in the DOM and the frame that painted them. */
async function measureFirstPaint(app, file, firstLine) {
  await app.driver.executeScript(
    `const h = window.webkit.messageHandlers.zorvane;
     // held, or the wrapper is collected and the next lookup gets a fresh one without the hook
     window.__benchHandler = h;
     const post = h.__benchPost || h.postMessage;
     h.__benchPost = post;
     window.__bench = { openSent: null, painted: null, calls: [], origin: performance.timeOrigin };
     const B = window.__bench;
     h.postMessage = function (m) {
       const reply = post.call(h, m);
       const cmd = m && m.cmd;
       if (cmd === 'open_file' && B.openSent === null) B.openSent = performance.now();
       if (B.openSent !== null && !(B.painted > 0)) {
         const c = { cmd, sent: performance.now(), replied: null, text: null };
         B.calls.push(c);
         reply.then((r) => { c.replied = performance.now(); c.text = typeof r === 'string' ? r : null; }, () => { c.replied = performance.now(); });
       }
       return reply;
     };
     const first = arguments[0];
     const seen = () => [...document.querySelectorAll('.cm-line')].some((l) => l.textContent === first);
     const obs = new MutationObserver(() => {
       if (B.painted !== null || B.openSent === null || !seen()) return;
       B.painted = -1;
       B.inDom = performance.now();
       requestAnimationFrame(() => { B.painted = performance.now(); obs.disconnect(); });
     });
     obs.observe(document.body, { subtree: true, childList: true, characterData: true });`,
    firstLine,
  );
  await openAsFromBackEnd(app, file);
  let seenBench = null;
  const mark = await app
    .waitFor(async () => {
      seenBench = await app.driver.executeScript("return window.__bench;");
      return seenBench.painted > 0 ? seenBench : null;
    }, "the first paint", 1200)
    .catch(async (e) => {
      e.message += ` (${JSON.stringify(seenBench)}, ${JSON.stringify(await pageState(app))})`;
      throw e;
    });
  // After the paint, so it costs the measured road nothing: the open flow's
  // marks, and what decoding each reply takes (repeated, as the page's clock
  // is coarse).
  const after = await app.driver.executeScript(
    `const B = window.__bench;
     const marks = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('zorvane-open:') && m.startTime >= B.openSent - 0.5);
     const decode = B.calls.map((c) => {
       if (!c.text) return null;
       const n = 20, t = performance.now();
       for (let i = 0; i < n; i++) JSON.parse(c.text.slice(1));
       return (performance.now() - t) / n;
     });
     performance.clearMarks();
     return { marks: marks.map((m) => [m.name.slice('zorvane-open:'.length), m.startTime]), decode };`,
  );
  mark.marks = after.marks;
  mark.calls.forEach((c, i) => (c.decode = after.decode[i]));
  return mark;
}

/** The back end's command trace (ZORVANE_COMMAND_TRACE): name, begin, end in
 *  the page's clock of `mark`. */
function backEndCalls(traceFile, mark) {
  if (!existsSync(traceFile)) return [];
  return readFileSync(traceFile, "utf8")
    .trim()
    .split("\n")
    .map((l) => l.split(" "))
    .filter((f) => f[0] === "command")
    .map(([, name, b, e]) => ({ name, begin: Number(b) / 1000 - mark.origin, end: Number(e) / 1000 - mark.origin }))
    .filter((c) => c.begin >= mark.openSent - 1 && c.begin <= mark.painted);
}

/** The first paint and its steps, each in ms after open_file was sent. */
function reportFirstPaint(prefix, mark, traceFile) {
  const t = (x) => x - mark.openSent;
  const back = backEndCalls(traceFile, mark);
  const onBack = (cmd, sent) => back.find((c) => c.name === cmd && c.begin >= sent - 1);
  const steps = Object.fromEntries(mark.marks.map(([name, at]) => [name, at]));
  const lastMark = (name) => {
    const all = mark.marks.filter(([n]) => n === name);
    return all.length ? all[all.length - 1][1] : null;
  };
  const open = mark.calls.find((c) => c.cmd === "open_file");
  const firstText = mark.calls.find((c) => c.cmd === "get_line_range" || c.cmd === "read_document");
  report(`${prefix}_open_file_reply`, t(open.replied), "ms");
  const openBack = onBack("open_file", open.sent);
  if (openBack) report(`${prefix}_open_file_back_end`, openBack.end - openBack.begin, "ms");
  if (firstText) {
    const name = firstText.cmd === "get_line_range" ? "first_range" : "read";
    report(`${prefix}_${name}_sent`, t(firstText.sent), "ms");
    const b = onBack(firstText.cmd, firstText.sent);
    if (b) {
      report(`${prefix}_${name}_back_end`, b.end - b.begin, "ms");
      // to the handler and back: the bridge both ways, and any wait for a busy thread
      report(`${prefix}_${name}_bridge_wait`, firstText.replied - firstText.sent - (b.end - b.begin), "ms");
    }
    report(`${prefix}_${name}_reply`, t(firstText.replied), "ms");
    if (firstText.decode !== null) report(`${prefix}_${name}_decode`, firstText.decode, "ms");
  }
  if (steps.placed !== undefined) report(`${prefix}_tab_placed`, t(steps.placed), "ms");
  const built = lastMark("editor-state-built");
  if (built !== null) report(`${prefix}_editor_state_built`, t(built), "ms");
  const viewSet = lastMark("editor-view-set");
  if (viewSet !== null) report(`${prefix}_editor_view_set`, t(viewSet), "ms");
  report(`${prefix}_lines_in_dom`, t(mark.inDom), "ms");
  report(`${prefix}_first_paint`, t(mark.painted), "ms");
  report(`${prefix}_editor_states_built`, mark.marks.filter(([n]) => n === "editor-state-built").length, "count");
  report(`${prefix}_calls_before_paint`, mark.calls.length, "count");
  if (process.env.ZV_PAGE_TRACE) {
    for (const c of mark.calls) console.log(`${prefix} call ${c.cmd} sent ${t(c.sent)} replied ${c.replied === null ? "-" : t(c.replied)}`);
    for (const [n, at] of mark.marks) console.log(`${prefix} mark ${n} ${t(at)}`);
    for (const c of back) console.log(`${prefix} back ${c.name} ${t(c.begin).toFixed(2)}..${t(c.end).toFixed(2)}`);
  }
}

test("open to first paint of a 4 GB file", async () => {
  let file = "";
  const traceDir = mkdtempSync(path.join(os.tmpdir(), "zorvane-bench-trace-"));
  const trace = path.join(traceDir, "commands");
  const app = await startApp({
    prepare: () => {
      file = dataFile("zorvane-page-4g.log", 4 * 1024 ** 3);
    },
    env: { ZORVANE_COMMAND_TRACE: trace },
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    const mark = await measureFirstPaint(app, file, lineText(0));
    reportFirstPaint("page_open_4gb", mark, trace);

    // the same open road for a 4 KB file, as the first paint's reference
    const smallFile = path.join(app.dirs.home, "small.txt");
    writeFileSync(smallFile, Array.from({ length: 64 }, (_, i) => `reference line ${i}`.padEnd(63, ".")).join("\n") + "\n");
    const ref = await measureFirstPaint(app, smallFile, "reference line 0".padEnd(63, "."));
    reportFirstPaint("page_open_4kb", ref, trace);
    ratio("page_open_4gb_first_paint_vs_4kb", mark.painted - mark.openSent, ref.painted - ref.openSent);
  } finally {
    await app.stop();
    rmSync(traceDir, { recursive: true, force: true });
  }
});

test("web process memory with a 60 MB document open", async () => {
  let lines = 0;
  const app = await startApp({
    prepare: (dirs) => {
      lines = Math.floor((60 * 1024 ** 2) / LINE_BYTES);
      makeLineFile(path.join(dirs.home, "sixty.log"), 60 * 1024 ** 2);
    },
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    const empty = webProcessRssKiB(app.dirs) / 1024;
    report("page_web_process_rss_empty", empty, "MB");
    await openAsFromBackEnd(app, path.join(app.dirs.home, "sixty.log"));
    // the whole text is in once the editor holds every line (and an empty last one)
    await waitForPage(app, (s) => activeTab(s)?.title === "sixty.log" && s.lines >= lines, "the whole document", 1200);
    await new Promise((r) => setTimeout(r, 1000));
    const open = webProcessRssKiB(app.dirs) / 1024;
    report("page_web_process_rss_60mb_open", open, "MB");
    ratio("page_web_process_rss_60mb_open_vs_empty", open, empty);
  } finally {
    await app.stop();
  }
});
