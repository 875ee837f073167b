// Start-up end to end: the trace a benchmark asks for with
// ZORVANE_STARTUP_TRACE, and the parts of the page loaded after the first
// paint, served from the compiled-in store with their types.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makeDirs, startApp, waitFor } from "./lib/app.mjs";

test("the start-up trace holds every step in order, from main to the window's first draw", async () => {
  const dirs = makeDirs();
  const trace = path.join(dirs.root, "trace.txt");
  const app = await startApp({ dirs, env: { ZORVANE_STARTUP_TRACE: trace } });
  try {
    await waitFor(() => existsSync(trace), "the trace file");
    const lines = readFileSync(trace, "utf8").trim().split("\n");
    assert.match(lines[0], /^main_monotonic_ns \d+$/);
    assert.equal(lines.at(-1), "done");
    const at = {};
    for (const l of lines.slice(1, -1)) {
      const m = /^step (\S+) (-?\d+\.\d+)$/.exec(l);
      assert.ok(m, `a step line: ${l}`);
      at[m[1]] ??= Number(m[2]);
    }
    const order = [
      "single_instance", "gtk_init", "web_context", "windows_created", "first_request",
      "page_html_received", "page_script_start", "page_modules_evaluated", "page_react_render",
      "page_editor_mount", "page_first_frame", "view_drawn",
    ];
    for (const name of order) assert.ok(name in at, `step ${name} in ${lines.join("\n")}`);
    for (let i = 1; i < order.length; i++)
      assert.ok(at[order[i - 1]] <= at[order[i]], `${order[i - 1]} before ${order[i]}: ${lines.join("\n")}`);
    assert.ok("request:/index.html" in at);
    // The page's clock, moved onto the program's: its navigation starts
    // before its page is asked for, and within a second of it.
    assert.ok(at.page_nav_start <= at["request:/index.html"] + 1);
    assert.ok(at["request:/index.html"] - at.page_nav_start < 1000);
  } finally {
    await app.stop();
  }
});

test("the parts loaded after the first paint come from the store with their types", async () => {
  const app = await startApp();
  try {
    // The main script names the parts' chunks; each is in the store, and
    // loads as a module script of the page, which takes a script's type.
    const main = await app.driver.executeScript(
      `return [...document.scripts].map((s) => s.src).find((s) => s.includes("/assets/index-"));`,
    );
    const mainText = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1]; fetch(arguments[0]).then((r) => r.text()).then(done, (e) => done(""));`,
      main,
    );
    for (const part of ["SettingsDialog", "LargeFileFindPanel", "GoToLinePopup", "OpenPathPopup"]) {
      const name = new RegExp(`${part}-[\\w-]+\\.js`).exec(mainText)?.[0];
      assert.ok(name, `the main script loads ${part} from its own chunk`);
      const got = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const s = document.createElement("script");
         s.type = "module";
         s.src = arguments[0];
         s.onload = () => done("ok");
         s.onerror = () => done("not loaded");
         document.head.appendChild(s);`,
        new URL(name, main).href,
      );
      assert.equal(got, "ok", name);
    }
    assert.ok(!mainText.includes("zorvane-settings-preview"), "the settings dialog is not in the main script");
  } finally {
    await app.stop();
  }
});

test("the code font of the first paint is asked for before the editor mounts, and loads from the store", async () => {
  const dirs = makeDirs();
  const trace = path.join(dirs.root, "trace.txt");
  const app = await startApp({ dirs, env: { ZORVANE_STARTUP_TRACE: trace } });
  try {
    await waitFor(() => existsSync(trace), "the trace file");
    const steps = Object.fromEntries(
      readFileSync(trace, "utf8")
        .split("\n")
        .filter((l) => l.startsWith("step "))
        .map((l) => l.split(" ").slice(1))
        .reverse(),
    );
    const font = Object.keys(steps).find((k) => /^request:\/assets\/jetbrains-mono-latin-400-normal-[\w-]+\.woff2$/.test(k));
    assert.ok(font, `the code font is requested: ${Object.keys(steps).join(" ")}`);
    // Asked for then, it is there by the first layout; asked for by the
    // layout itself, that layout walks the fallback families.
    assert.ok(Number(steps[font]) < Number(steps.page_editor_mount), `${font} ${steps[font]} before the mount ${steps.page_editor_mount}`);
    const faces = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       document.fonts.ready.then(() =>
         done([...document.fonts]
           .filter((f) => f.family.replace(/["']/g, "") === "JetBrains Mono" && f.weight === "400" && f.style === "normal")
           .map((f) => [f.status, f.unicodeRange])));`,
    );
    const latin = faces.filter(([, range]) => /^U\+0+-0*ff\b/i.test(range));
    assert.ok(latin.length >= 1, `the latin face: ${JSON.stringify(faces)}`);
    for (const [status] of latin) assert.equal(status, "loaded", JSON.stringify(faces));
  } finally {
    await app.stop();
  }
});
