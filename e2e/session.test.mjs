// The session end to end: windows and tabs come back at the next start in
// their stored order, a deleted file as a placeholder, a file too large to
// read whole as a window of lines in its place; launch files open after the
// restored tabs; a corrupt session file starts one empty window and is
// replaced by the next save.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";
import { buildMenuKeys, runTool } from "./lib/tools.mjs";
import { makeLineFile } from "./page-support.mjs";

const sessionFile = (dirs) => path.join(dirs.config, "Zorvane", "session.json");

/** Tab titles of the current window, the active one marked with "*", once no tab is loading. */
async function settledTabs(app, count, what) {
  let last = null;
  return app.waitFor(async () => {
    const s = JSON.parse(
      await app.driver.executeScript(`return JSON.stringify({
        tabs: [...document.querySelectorAll('.zorvane-tab')].map((t) =>
          t.querySelector('.zorvane-tab-title').textContent + (t.dataset.active === 'true' ? '*' : '')),
        loading: !!document.querySelector('.zorvane-doc-status:not(.zorvane-doc-status-error)'),
      });`),
    );
    last = s;
    return s.tabs.length === count && !s.loading ? s.tabs : null;
  }, what).catch((e) => {
    e.message += ` (last: ${JSON.stringify(last)})`;
    throw e;
  });
}

/** Reloads the current window's page, runs `meanwhile` while it reloads, and
 *  resolves once the new page is complete with its bindings. */
async function reloadPage(app, meanwhile = async () => {}) {
  await app.driver.executeScript("window.__e2eOldPage = true; setTimeout(() => location.reload(), 0);");
  await meanwhile();
  await app.waitFor(
    () =>
      app.driver
        .executeScript("return !window.__e2eOldPage && !!window.__zorvane && document.readyState === 'complete';")
        .catch(() => false),
    "the new page",
  );
}

/** The window handles by label, once `count` windows have loaded their pages. */
async function windowsByLabel(app, count) {
  const handles = await app.waitFor(async () => {
    const h = await app.driver.getAllWindowHandles();
    return h.length === count ? h : null;
  }, `${count} windows`);
  const out = {};
  for (const h of handles) {
    await app.driver.switchTo().window(h);
    await app.waitFor(
      () => app.driver.executeScript("return !!window.__zorvane && document.readyState === 'complete';"),
      "a page",
    );
    out[await app.driver.executeScript("return window.__zorvane.currentLabel();")] = h;
  }
  return out;
}

const tab = (p, fields = {}) => ({ path: p, cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "", ...fields });

test("quit with three windows and start again: windows and tabs come back in stored order", async () => {
  const files = {};
  const first = await startApp({
    prepare: (dirs) => {
      for (const n of ["a.txt", "gone.txt", "c.txt", "e.txt"]) {
        files[n] = path.join(dirs.home, n);
        writeFileSync(files[n], `${n}\n`);
      }
      files["b.md"] = path.join(dirs.home, "b.md");
      writeFileSync(files["b.md"], "# b\n");
      files["d.py"] = path.join(dirs.home, "d.py");
      writeFileSync(files["d.py"], "print('d')\n");
      files["big.log"] = path.join(dirs.home, "big.log");
      makeLineFile(files["big.log"], 70 * 1024 * 1024);
      mkdirSync(path.dirname(sessionFile(dirs)), { recursive: true });
      writeFileSync(
        sessionFile(dirs),
        JSON.stringify({
          windows: [
            {
              tabs: [tab(files["a.txt"], { cursorLine: 2 }), tab(files["gone.txt"]), tab(null), tab(files["big.log"]), tab(files["b.md"])],
              activeTabIndex: 4,
            },
            { tabs: [tab(files["c.txt"])], activeTabIndex: 0 },
            { tabs: [tab(files["d.py"], { mode: "code" }), tab(files["a.txt"])], activeTabIndex: 1 },
          ],
        }),
      );
    },
  });
  let dirs = first.dirs;
  try {
    const w = await windowsByLabel(first, 3);
    assert.deepEqual(Object.keys(w).sort(), ["main", "window-1", "window-2"]);
    await first.driver.switchTo().window(w.main);
    assert.deepEqual(await settledTabs(first, 4, "main's tabs"), ["a.txt", "gone.txt", "big.log", "b.md*"]);
    await first.driver.switchTo().window(w["window-2"]);
    assert.deepEqual(await settledTabs(first, 2, "window-2's tabs"), ["d.py", "a.txt*"]);
    await first.driver.switchTo().window(w["window-1"]);
    assert.deepEqual(await settledTabs(first, 1, "window-1's tabs"), ["c.txt*"]);
    // An Untitled tab, active, in window-1.
    // (a double click on the empty part of the tab bar)
    await first.driver.executeScript(
      "document.querySelector('.zorvane-tabs-bar').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));",
    );
    assert.deepEqual(await settledTabs(first, 2, "the new tab"), ["c.txt", "Untitled*"]);

    // Exit through the menu's key: every window saves the session and closes.
    const tool = buildMenuKeys(dirs.root);
    const rect = await first.driver.manage().window().getRect();
    assert.equal(await runTool(tool, [String(rect.x + 500), String(rect.y + 300), "Control_L+q"]), 0);
    assert.equal(await first.exitStatus(), 0);
  } finally {
    await first.stop({ keep: true });
  }

  const written = readFileSync(sessionFile(dirs), "utf8");
  assert.ok(written.startsWith('{\n  "windows": [\n'), "the program wrote the file");
  const stored = JSON.parse(written).windows.map((win) => [win.tabs.map((t) => t.path && path.basename(t.path)), win.activeTabIndex]);
  assert.deepEqual(stored, [
    [["a.txt", "gone.txt", "big.log", "b.md"], 3],
    [["c.txt", null], 1],
    [["d.py", "a.txt"], 1],
  ]);

  rmSync(files["gone.txt"]);
  const second = await startApp({ dirs, files: ["e.txt"] });
  try {
    const w = await windowsByLabel(second, 3);
    await second.driver.switchTo().window(w.main);
    assert.deepEqual(await settledTabs(second, 5, "main's tabs"), [
      "a.txt",
      "gone.txt (not found)",
      "big.log",
      "b.md",
      "e.txt*",
    ]);
    // The placeholder explains itself and offers Retry; the large file is a window of lines.
    const facts = JSON.parse(
      await second.driver.executeScript(`
        const tabs = [...document.querySelectorAll('.zorvane-tab')];
        tabs[1].click();
        return new Promise((done) => setTimeout(() => {
          const alert = document.querySelector('.zorvane-doc-status-error');
          const text = document.querySelector('.cm-content')?.innerText ?? '';
          tabs[2].click();
          setTimeout(() => done(JSON.stringify({
            alert: alert?.textContent ?? null,
            placeholder: text,
            bigLines: document.querySelector('.cm-content')?.cmTile?.view?.state.doc.lines ?? 0,
          })), 300);
        }, 300));`),
    );
    assert.match(facts.alert, /Read-only placeholder/);
    assert.match(facts.alert, /Retry/);
    assert.match(facts.placeholder, /This file could not be found:/);
    assert.match(facts.placeholder, /It may have been moved or deleted since Zorvane last saved this session\./);
    assert.ok(facts.bigLines > 0 && facts.bigLines < 100000, `a window of lines, not the whole file (${facts.bigLines})`);
    await second.driver.switchTo().window(w["window-1"]);
    assert.deepEqual(await settledTabs(second, 1, "window-1's tabs"), ["c.txt*"]);
    await second.driver.switchTo().window(w["window-2"]);
    assert.deepEqual(await settledTabs(second, 2, "window-2's tabs"), ["d.py", "a.txt*"]);
  } finally {
    await second.stop();
  }
});

test("a corrupt session file starts one empty window, and the next save replaces it", async () => {
  const app = await startApp({
    prepare: (dirs) => {
      mkdirSync(path.dirname(sessionFile(dirs)), { recursive: true });
      writeFileSync(sessionFile(dirs), '{"windows": [ {"tabs": [');
    },
  });
  try {
    assert.deepEqual(await settledTabs(app, 1, "the one tab"), ["Untitled*"]);
    await assert.rejects(app.invoke("load_session"), (e) => /line 1/.test(e.value));
    const saved = await app.waitFor(async () => {
      await app.invoke("save_session");
      const s = JSON.parse(readFileSync(sessionFile(app.dirs), "utf8"));
      return s.windows.length === 1 ? s : null;
    }, "main's report to reach the file");
    assert.deepEqual(saved.windows[0].tabs.map((t) => t.path), [null]);
    assert.equal((await app.driver.getAllWindowHandles()).length, 1);
  } finally {
    await app.stop();
  }
});

test("reports are refused for windows that do not exist and for offsets that are not finite", async () => {
  const app = await startApp();
  try {
    const good = { path: null, cursorLine: 1, cursorColumn: 1, scrollTop: 0, mode: "plaintext" };
    await assert.rejects(
      app.invoke("report_window_state", { label: "window-99", tabs: [good], activeTabIndex: 0 }),
      (e) => /window-99/.test(e.value),
    );
    // JSON cannot say Infinity; a number too large for a double becomes one.
    const r = await app.driver.executeAsyncScript(`const done = arguments[0];
      window.webkit.messageHandlers.zorvane.postMessage({ cmd: "report_window_state",
        args: '{"label":"main","tabs":[{"path":null,"cursorLine":1,"cursorColumn":1,"scrollTop":1e999,"mode":"code"}],"activeTabIndex":0}' })
        .then((v) => done("ok " + v), (e) => done("refused " + e));`);
    assert.match(r, /^refused|^ok e/, r);
    await app.invoke("save_session");
    const s = JSON.parse(readFileSync(sessionFile(app.dirs), "utf8"));
    assert.ok(s.windows.every((win) => win.tabs.every((t) => typeof t.scrollTop === "number")));
  } finally {
    await app.stop();
  }
});

test("a file handed over while the window reloads opens once the new page is ready", async () => {
  const app = await startApp({ prepare: (dirs) => writeFileSync(path.join(dirs.home, "late.txt"), "late\n") });
  try {
    assert.deepEqual(await settledTabs(app, 1, "the first page"), ["Untitled*"]);
    await app.waitFor(async () => (await app.invoke("take_pending_open_files")) !== undefined, "the window ready");
    await reloadPage(app, async () => assert.equal(await app.launchAgain(["late.txt"]), 0));
    await app.waitFor(async () => {
      const tabs = await settledTabs(app, 1, "one tab");
      return tabs[0] === "late.txt*";
    }, "the handed-over file");
  } finally {
    await app.stop();
  }
});

test("a reload of main restores its tabs again and opens no further window twice", async () => {
  const app = await startApp({
    prepare: (dirs) => {
      writeFileSync(path.join(dirs.home, "m.txt"), "m\n");
      writeFileSync(path.join(dirs.home, "w.txt"), "w\n");
      mkdirSync(path.dirname(sessionFile(dirs)), { recursive: true });
      writeFileSync(
        sessionFile(dirs),
        JSON.stringify({
          windows: [
            { tabs: [tab(path.join(dirs.home, "m.txt"))], activeTabIndex: 0 },
            { tabs: [tab(path.join(dirs.home, "w.txt"))], activeTabIndex: 0 },
          ],
        }),
      );
    },
  });
  try {
    const w = await windowsByLabel(app, 2);
    await app.driver.switchTo().window(w.main);
    assert.deepEqual(await settledTabs(app, 1, "main's tab"), ["m.txt*"]);
    await reloadPage(app);
    await app.waitFor(async () => (await settledTabs(app, 1, "one tab"))[0] === "m.txt*", "main's tab again");
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal((await app.driver.getAllWindowHandles()).length, 2);
  } finally {
    await app.stop();
  }
});
