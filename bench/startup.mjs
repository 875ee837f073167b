// Start-up of the real program against the platform's floor (bench_startup_ref:
// one window, one web view, a tiny page on a custom scheme), both under a
// private Xvfb and session bus, each launched N times with fresh XDG folders
// and timed by its own trace (ZORVANE_STARTUP_TRACE): no WebDriver in the
// measurement. Config, data and runtime folders are new for every launch; the
// cache folder is shared by the launches of one run (a user's is warm too). A run's clock starts just before exec (this process's
// CLOCK_MONOTONIC, the clock the trace's "main_monotonic_ns" is read on) and
// ends when the window draws the view after the page's first paint.
// Launches with a file (`zorvane FILE`) end when the window draws the view
// after the page first painted that file's text; each is measured beside
// `less FILE` in a pseudo-terminal (bench/less_first_screen.py), exec to its
// first screen, launch by launch in turn.
// Usage: node bench/startup.mjs PROGRAM REFERENCE [RUNS [SIZE=FILE…]]
// ZV_STARTUP_FILE_RUNS: launches per file (default 5).
// ZV_STARTUP_COMPARE=BIN[:BIN…] adds other builds of the program to the same
// alternation (an old build against a new one under the same load);
// ZV_STARTUP_RAW=FILE writes every launch's steps there as JSON.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const [program, reference] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const runs = Number(process.argv[4] ?? process.env.ZV_STARTUP_RUNS ?? 9);
const files = process.argv.slice(5).map((a) => {
  const at = a.indexOf("=");
  if (at <= 0) throw new Error(`startup: "${a}" is not SIZE=FILE`);
  return { size: a.slice(0, at), file: path.resolve(a.slice(at + 1)) };
});
const fileRuns = Number(process.env.ZV_STARTUP_FILE_RUNS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const children = [];
const temps = [];
function stopAll() {
  for (const c of children.reverse())
    if (c.exitCode === null && c.signalCode === null) {
      try {
        process.kill(-c.pid, "SIGKILL");
      } catch {}
    }
  for (const t of temps) rmSync(t, { recursive: true, force: true });
}
process.on("exit", stopAll);
for (const sig of ["SIGINT", "SIGTERM"]) process.on(sig, () => process.exit(130));

async function waitFor(what, check, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(5);
  }
  throw new Error(`startup: ${what} did not come within ${ms} ms`);
}

// The X server and the session bus, as the end-to-end runner starts them.
async function startSession() {
  const x = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "inherit", "pipe"],
    detached: true,
  });
  children.push(x);
  const display = await new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error("Xvfb named no display within 20 s")), 20000).unref();
    let got = "";
    x.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
    x.stdio[3].on("data", (d) => {
      got += d.toString();
      const m = /^(\d+)\n/.exec(got);
      if (m) resolve(`:${m[1]}`);
    });
  });
  const busDir = mkdtempSync(path.join(os.tmpdir(), "zorvane-startup-bus-"));
  temps.push(busDir);
  const bus = `unix:path=${path.join(busDir, "bus")}`;
  children.push(
    spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", `--address=${bus}`], {
      stdio: "ignore",
      detached: true,
    }),
  );
  await waitFor("the session bus", () => existsSync(path.join(busDir, "bus")), 10000);
  const cache = path.join(busDir, "cache");
  return { DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus, GTK_A11Y: "none", NO_AT_BRIDGE: "1", cache };
}

function readTrace(file) {
  const steps = {};
  let main = null;
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const [kind, name, value] = line.split(" ");
    if (kind === "main_monotonic_ns") main = BigInt(name);
    if (kind === "step" && !(name in steps)) steps[name] = Number(value);
  }
  return { main, steps };
}

// One launch: the steps in ms from exec. With `until`, the trace is read
// again as the program rewrites it, until it holds that step.
async function launch(bin, session, args = [], until = null) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "zorvane-startup-"));
  temps.push(dir);
  const trace = path.join(dir, "trace.txt");
  const env = {
    ...process.env,
    DISPLAY: session.DISPLAY,
    DBUS_SESSION_BUS_ADDRESS: session.DBUS_SESSION_BUS_ADDRESS,
    GTK_A11Y: session.GTK_A11Y,
    NO_AT_BRIDGE: session.NO_AT_BRIDGE,
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CACHE_HOME: session.cache,
    XDG_RUNTIME_DIR: dir,
    ZORVANE_STARTUP_TRACE: trace,
  };
  const t0 = process.hrtime.bigint();
  const child = spawn(bin, args, { env, stdio: ["ignore", "ignore", "pipe"], detached: true });
  children.push(child);
  let errors = "";
  child.stderr.on("data", (d) => (errors = (errors + d).slice(-4000)));
  const exited = new Promise((r) => child.on("exit", r));
  const reached = () => existsSync(trace) && (!until || until in readTrace(trace).steps);
  try {
    await waitFor(`the trace of ${bin}${until ? ` with ${until}` : ""}`, reached, 30000);
  } catch (e) {
    throw new Error(`${e.message}; its errors:\n${errors}`);
  } finally {
    for (const target of [-child.pid, child.pid])
      try {
        process.kill(target, "SIGKILL");
      } catch {}
    await Promise.race([exited, sleep(5000)]);
  }
  const { main, steps } = readTrace(trace);
  rmSync(dir, { recursive: true, force: true });
  const toMain = Number(main - t0) / 1e6;
  const fromExec = { exec_to_main: toMain };
  for (const [k, v] of Object.entries(steps)) fromExec[k] = v + toMain;
  return fromExec;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
// The first paint: the window's draw after the page painted, else the page's own mark.
const painted = (r) => r.view_drawn ?? r.page_first_paint;
const filePainted = (r) => r.file_view_drawn ?? r.page_file_paint;
const here = path.dirname(new URL(import.meta.url).pathname);
const lessOnce = (file) =>
  Number(execFileSync("python3", [path.join(here, "less_first_screen.py"), file, "1"], { encoding: "utf8" }).trim());

const others = (process.env.ZV_STARTUP_COMPARE ?? "")
  .split(":")
  .filter(Boolean)
  .map((p) => ({ bin: path.resolve(p), runs: [] }));
const session = await startSession();
const ours = [];
const floor = [];
await launch(program, session); // warms the page cache and the X server
await launch(reference, session);
for (const o of others) await launch(o.bin, session);
for (let i = 0; i < runs; i++) {
  ours.push(await launch(program, session));
  floor.push(await launch(reference, session));
  for (const o of others) o.runs.push(await launch(o.bin, session));
}
// The first launch of a file reads its first pages into the page cache.
for (const f of files) {
  f.ours = [];
  f.less = [];
  await launch(program, session, [f.file], "file_view_drawn");
  lessOnce(f.file);
  for (let i = 0; i < fileRuns; i++) {
    f.ours.push(await launch(program, session, [f.file], "file_view_drawn"));
    f.less.push(lessOnce(f.file));
  }
}

if (process.env.ZV_STARTUP_RAW)
  writeFileSync(
    process.env.ZV_STARTUP_RAW,
    JSON.stringify({
      [program]: ours,
      [reference]: floor,
      ...Object.fromEntries(others.map((o) => [o.bin, o.runs])),
      files: files.map((f) => ({ size: f.size, file: f.file, launches: f.ours, less: f.less })),
    }),
  );
const fmt = (v) => v.toFixed(1);
// Each step every launch reached, in the order of its median, in ms from exec.
function printSteps(prefix, all) {
  const names = [];
  for (const r of all) for (const k of Object.keys(r)) if (!names.includes(k)) names.push(k);
  const at = (k) => median(all.map((r) => r[k] ?? NaN));
  for (const k of names.sort((a, b) => at(a) - at(b)))
    if (all.every((r) => k in r)) console.log(`bench ${prefix}${k.replace(/[^a-z0-9_]/gi, "_")} ${fmt(at(k))} ms`);
}
printSteps("startup_step_", ours);
printSteps("startup_minimal_webview_step_", floor);
const oursPaint = median(ours.map(painted));
const floorPaint = median(floor.map(painted));
// From the page's navigation start to the same first paint (the page's own
// "first_paint" mark is the task after the frame, which the page's effects
// can hold back after the frame is already on screen).
const oursNav = median(ours.map((r) => painted(r) - r.page_nav_start));
const floorNav = median(floor.map((r) => painted(r) - r.page_nav_start));
console.log(`bench startup_exec_to_first_paint ${fmt(oursPaint)} ms`);
console.log(`bench startup_nav_to_editor ${fmt(oursNav)} ms`);
console.log(`bench startup_minimal_webview_exec_to_first_paint ${fmt(floorPaint)} ms`);
console.log(`bench startup_minimal_webview_nav_to_first_paint ${fmt(floorNav)} ms`);
console.log(`ratio startup_vs_minimal_webview ${(oursPaint / floorPaint).toFixed(2)}`);
console.log(`ratio startup_nav_vs_minimal_webview ${(oursNav / floorNav).toFixed(2)}`);
others.forEach((o, i) => {
  const paint = median(o.runs.map(painted));
  const nav = median(o.runs.map((r) => painted(r) - r.page_nav_start));
  console.log(`# compared build ${i + 1}: ${o.bin}`);
  printSteps(`startup_compare${i + 1}_step_`, o.runs);
  console.log(`bench startup_compare${i + 1}_exec_to_first_paint ${fmt(paint)} ms`);
  console.log(`bench startup_compare${i + 1}_nav_to_editor ${fmt(nav)} ms`);
  console.log(`ratio startup_vs_compare${i + 1} ${(oursPaint / paint).toFixed(2)}`);
  console.log(`ratio startup_nav_vs_compare${i + 1} ${(oursNav / nav).toFixed(2)}`);
});
const largest = files[files.length - 1];
for (const f of files) {
  // The largest file's launch step by step: where the time to its text goes.
  if (f === largest) printSteps(`launch_${f.size}_step_`, f.ours);
  const first = median(f.ours.map(filePainted));
  const less = median(f.less);
  console.log(`bench launch_first_lines_${f.size} ${fmt(first)} ms`);
  console.log(`bench less_first_lines_${f.size} ${less.toFixed(2)} ms`);
  console.log(`ratio launch_first_lines_${f.size}_vs_less ${(first / less).toFixed(1)}`);
  if (f === largest)
    console.log(`ratio launch_first_lines_${f.size}_vs_empty_startup ${(first / oursPaint).toFixed(2)}`);
}
if (files.length) console.log(`# ${fileRuns} launches with each file (median): ${files.map((f) => f.file).join(" ")}`);
console.log(`# ${runs} launches each (median); load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
process.exit(0);
