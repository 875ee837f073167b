// Resident memory of the whole program (its own process and every WebKit
// process it started), run by bench/suites/56-memory.sh through e2e/run.mjs.
// Lines go to $ZV_BENCH_OUT, not to the test output.
//   app_tree_rss_empty            RSS summed over the process tree, an empty window
//   app_tree_rss_4gb_end          the same with a 4 GB file open, indexed, at its last line
//                                 (reference: the empty window of the same run)
//   app_tree_rss_4gb_after_search the same after a search through the whole file
//   app_peak_rss_4gb_search       the program's own peak RSS during that search
//   app_peak_rss_4gb_seek_end     the program's own peak RSS (VmHWM) after going to the
//                                 last line of a 4 GB file that is not indexed yet
// Each figure also prints one line per process (pid, name, RSS, anonymous, file-backed);
// ZV_MEM_DETAIL=1 adds each process's resident memory by kind (graphics libraries,
// WebKit, JavaScriptCore, speech, other libraries, the libraries' own written pages,
// heap, other anonymous, shared memory, the open file, other files: the executable,
// fonts) and its ten largest mappings; ZV_MEM_QUICK=1 skips the second program (the peak).
import assert from "node:assert/strict";
import { readFileSync, readdirSync, realpathSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "../../e2e/lib/app.mjs";
import { LINE_BYTES, lineText, pageState, pressKeys, waitForPage } from "../../e2e/page-support.mjs";
import { activeTab } from "../../e2e/lib/tabs.mjs";
import { dataFile, emit, ratio as ratioFigure, report as reportFigure } from "./output.mjs";

const report = (name, value, unit) => reportFigure(name, value, unit, 1);
const ratio = (name, ours, reference) => ratioFigure(name, ours, reference, 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ENTER = "\uE007"; // WebDriver's Enter key

function statusFields(pid) {
  const fields = {};
  for (const line of readFileSync(`/proc/${pid}/status`, "utf8").split("\n")) {
    const m = /^(\w+):\s+(\d+) kB/.exec(line);
    if (m) fields[m[1]] = Number(m[2]);
  }
  return fields;
}

function parentOf(pid) {
  // the name in parentheses may hold spaces: fields follow its last ')'
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
}

/** The program's process (the one the private runtime folder was given to,
 *  named after the binary) and every process below it. */
function processTree(dirs) {
  const procs = [];
  for (const p of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      procs.push({ pid: Number(p), ppid: parentOf(p), comm: readFileSync(`/proc/${p}/comm`, "utf8").trim() });
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`XDG_RUNTIME_DIR=${dirs.runtime}`);
    } catch {
      return false;
    }
  };
  const root = procs.find((p) => p.comm === "zorvane" && ours(p.pid));
  assert.ok(root, "the program's process");
  const tree = [root];
  for (let i = 0; i < tree.length; i++) for (const p of procs) if (p.ppid === tree[i].pid) tree.push(p);
  return tree;
}

/** Sums VmRSS over the tree (as a task manager adds it up), printing each process. */
function treeRss(dirs, label, openFile = "") {
  let total = 0;
  for (const p of processTree(dirs)) {
    let f;
    try {
      f = statusFields(p.pid);
    } catch {
      continue;
    }
    total += f.VmRSS ?? 0;
    emit(
      `# ${label} pid ${p.pid} ${p.comm}: rss ${((f.VmRSS ?? 0) / 1024).toFixed(1)} MB ` +
        `(anon ${((f.RssAnon ?? 0) / 1024).toFixed(1)}, file ${((f.RssFile ?? 0) / 1024).toFixed(1)}, ` +
        `shmem ${((f.RssShmem ?? 0) / 1024).toFixed(1)}), peak ${((f.VmHWM ?? 0) / 1024).toFixed(1)} MB`,
    );
    if (process.env.ZV_MEM_DETAIL) {
      const kinds = residentByKind(p.pid, openFile && realpathSync(openFile));
      emit(`#     by kind (MB): ${kinds.map(([k, kb]) => `${k} ${(kb / 1024).toFixed(1)}`).join(", ")}`);
      for (const m of topMappings(p.pid, 10)) emit(`#     ${m.kb} kB ${m.name}`);
    }
  }
  return total / 1024;
}

const LIBRARY_KINDS = [
  ["graphics", /LLVM|swrast|_dri\.so|gallium|libEGL|libGL|libgbm|libdrm|libglapi|libepoxy|libvulkan|libz3/],
  ["javascriptcore", /libjavascriptcore/],
  ["webkit", /libwebkit|WebKit/],
  ["speech", /flite|espeak|speech|spiel/],
];

/** Resident kB of one process by kind, largest first. Anonymous pages inside a
 *  library's mapping (its relocated data, its zeroed data) count as "library data",
 *  the pages of openFile's mapping as "open file". */
function residentByKind(pid, openFile) {
  const by = new Map();
  const add = (k, kb) => kb && by.set(k, (by.get(k) ?? 0) + kb);
  let name = "";
  let rss = 0;
  const close = (anonymous) => {
    const file = name.split("/").pop();
    let kind;
    if (name === "") kind = "anonymous";
    else if (name === "[heap]") kind = "heap";
    else if (name.startsWith("[")) kind = "anonymous";
    else if (name.startsWith("/memfd:") || name.startsWith("/dev/shm") || name.startsWith("/SYSV")) kind = "shared";
    else if (/\.so(\.|$)/.test(file)) {
      kind = LIBRARY_KINDS.find(([, re]) => re.test(file))?.[0] ?? "other libraries";
      add("library data", anonymous);
      rss -= anonymous;
    } else kind = openFile && name === openFile ? "open file" : "other files";
    add(kind, rss);
  };
  try {
    let anonymous = 0;
    let open = false;
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        if (open) close(anonymous);
        open = true;
        name = head[1].trim();
        rss = 0;
        anonymous = 0;
        continue;
      }
      const field = /^(Rss|Anonymous):\s+(\d+) kB/.exec(line);
      if (field?.[1] === "Rss") rss = Number(field[2]);
      else if (field) anonymous = Number(field[2]);
    }
    if (open) close(anonymous);
  } catch {
    return [];
  }
  return [...by].sort((a, b) => b[1] - a[1]);
}

/** The mappings holding the most resident memory, by file (or kind) name. */
function topMappings(pid, n) {
  const by = new Map();
  let name = "";
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) name = head[1] || "[anonymous]";
      const rss = /^Rss:\s+(\d+) kB/.exec(line);
      if (rss) by.set(name, (by.get(name) ?? 0) + Number(rss[1]));
    }
  } catch {
    return [];
  }
  return [...by].map(([name, kb]) => ({ name, kb })).sort((a, b) => b.kb - a.kb).slice(0, n);
}

async function openAsFromBackEnd(app, file) {
  await app.driver.executeScript(
    "window.__zorvaneShell.event('open-files', JSON.stringify([{ kind: 'file', path: arguments[0] }]), true);",
    file,
  );
}

/** Ctrl+G, the line number, Enter: the way a user goes to the last line. */
async function goToLine(app, line) {
  await pressKeys(app, "g", { ctrl: true });
  await app.waitFor(
    () => app.driver.executeScript("return document.activeElement?.className === 'zorvane-goto-input';"),
    "the go-to-line field",
  );
  await pressKeys(app, String(line) + ENTER);
}

const fourGb = () => dataFile("zorvane-page-4g.log", 4 * 1024 ** 3);
const lineCount = (file) => statSync(file).size / LINE_BYTES;

async function openAtEnd(app, file, { indexFirst }) {
  await app.listen("line-index-complete");
  await openAsFromBackEnd(app, file);
  await waitForPage(app, (s) => activeTab(s)?.title === path.basename(file) && s.first === lineText(0), "the first lines", 1200);
  const complete = () => app.events("line-index-complete").then((e) => e.length > 0);
  if (indexFirst) await app.waitFor(complete, "the background index", 2400, 100);
  const lines = lineCount(file);
  await goToLine(app, lines);
  await waitForPage(app, (s) => s.last === lineText(lines - 1), "the last line", 2400);
  if (!indexFirst) await app.waitFor(complete, "the background index", 2400, 100);
  // let the page settle (layout, caches) before reading the figures
  await sleep(2000);
  assert.equal((await pageState(app)).last, lineText(lines - 1));
}

test("resident memory of the process tree: an empty window, then a 4 GB file indexed and at its end", async () => {
  let file = "";
  const app = await startApp({ prepare: () => (file = fourGb()) });
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    await sleep(2000);
    const empty = treeRss(app.dirs, "empty");
    report("app_tree_rss_empty", empty, "MB");
    await openAtEnd(app, file, { indexFirst: true });
    const end = treeRss(app.dirs, "4gb_end", file);
    report("app_tree_rss_4gb_end", end, "MB");
    ratio("app_tree_rss_4gb_end_vs_empty", end, empty);
    // a search through the whole file (no hit), as the find panel asks for it;
    // the program's peak is reset first, so that it is the search's own
    const root = processTree(app.dirs)[0];
    writeFileSync(`/proc/${root.pid}/clear_refs`, "5");
    const found = await app.invoke("search_file", {
      path: file,
      query: "no such text in the file",
      options: { isRegex: false, caseSensitive: true, wholeWord: false },
      startOffset: 0,
      maxMatches: 200,
      resume: null,
    });
    assert.equal(found.matches.length, 0);
    await sleep(1000);
    report("app_peak_rss_4gb_search", statusFields(root.pid).VmHWM / 1024, "MB");
    const searched = treeRss(app.dirs, "4gb_searched", file);
    report("app_tree_rss_4gb_after_search", searched, "MB");
    ratio("app_tree_rss_4gb_after_search_vs_empty", searched, empty);
  } finally {
    await app.stop();
  }
});

test("peak resident memory of the program going to the end of a 4 GB file before it is indexed", { skip: !!process.env.ZV_MEM_QUICK }, async () => {
  let file = "";
  const app = await startApp({ prepare: () => (file = fourGb()) });
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    await sleep(1000);
    const root = processTree(app.dirs)[0];
    const before = statusFields(root.pid).VmHWM / 1024;
    await openAtEnd(app, file, { indexFirst: false });
    const end = treeRss(app.dirs, "4gb_seek_end", file);
    const peak = statusFields(root.pid).VmHWM / 1024;
    report("app_peak_rss_4gb_seek_end", peak, "MB");
    report("app_peak_rss_empty_window", before, "MB");
    report("app_tree_rss_4gb_seek_end", end, "MB");
    ratio("app_peak_rss_4gb_seek_end_vs_empty", peak, before);
  } finally {
    await app.stop();
  }
});
