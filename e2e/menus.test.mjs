// The menu bar, shortcuts and settings end to end: menu items clicked through
// the X server (XTest) reach the window as actions, keys typed through the X
// server run their action once, and settings reach other windows and the next
// start through local storage.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { pressChord } from "./lib/keys.mjs";
import { buildMenuKeys, runTool } from "./lib/tools.mjs";
import { pageState, waitForPage, withView } from "./page-support.mjs";

// The bar's menus in order; keyboard navigation skips separators, so an item
// is reached by its place among the items of its menu (0-based).
const MENUS = ["File", "Edit", "View", "Window", "Help"];

/** Clicks the File title of the current window's bar, moves to `menu` and activates its item number `index`. */
async function clickMenuItem(app, tool, menu, index, extra = []) {
  const rect = await app.driver.manage().window().getRect();
  const keys = [...Array(MENUS.indexOf(menu)).fill("Right"), ...Array(index + 1).fill("Down"), ...extra, "Return"];
  assert.equal(await runTool(tool, [String(rect.x + 14), String(rect.y + 10), ...keys]), 0);
}

/** Types keys through the X server into the page of the current window (the pointer rests on it). */
async function typeKeys(app, tool, ...keys) {
  assert.equal(await runTool(tool, ["-1", "-1", ...keys]), 0);
}

const cssVar = (app, name) =>
  app.driver.executeScript(`return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim();`, name);

async function editorReady(app) {
  await app.waitFor(() => app.driver.executeScript(`return !!document.querySelector('.cm-content');`), "the editor");
}

test("menu items clicked through the X server run their action in the window, as their keys do", async () => {
  const app = await startApp();
  try {
    const tool = buildMenuKeys(app.dirs.root);
    await editorReady(app);
    await app.listen("menu-action", "window");
    // File > New Tab
    await clickMenuItem(app, tool, "File", 0);
    await waitForPage(app, (s) => s.tabs.length === 2, "a second tab");
    // View > Zoom In (the fifth item), then the same by its key
    await clickMenuItem(app, tool, "View", 4);
    await app.waitFor(async () => (await cssVar(app, "--editor-zoom")) === "1.1", "zoom 1.1");
    await pressChord(app.driver, Key.CONTROL, "=");
    await app.waitFor(async () => (await cssVar(app, "--editor-zoom")) === "1.2", "zoom 1.2");
    // View > Word Wrap flips the active tab's wrap.
    const wrapped = () => withView(app, "(view) => view.contentDOM.classList.contains('cm-lineWrapping')");
    const before = await wrapped();
    await clickMenuItem(app, tool, "View", 2);
    await app.waitFor(async () => (await wrapped()) !== before, "the wrap to flip");
    // View > Theme > Light applies and stores the theme.
    await clickMenuItem(app, tool, "View", 7, ["Right"]);
    await app.waitFor(
      () => app.driver.executeScript("return document.documentElement.getAttribute('data-theme') === 'light';"),
      "the light theme",
    );
    assert.equal(await app.driver.executeScript("return localStorage.getItem('zorvane-theme');"), "light");
    // Help > Zorvane Help is no page action.
    await clickMenuItem(app, tool, "Help", 0);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await app.events("menu-action"), ["new-tab", "zoom-in", "toggle-word-wrap", "set-theme-light"]);
  } finally {
    await app.stop();
  }
});

test("a click in a second window's menu bar runs the action there, not in main", async () => {
  const app = await startApp();
  try {
    const tool = buildMenuKeys(app.dirs.root);
    await editorReady(app);
    const mainHandle = await app.driver.getWindowHandle();
    await app.invoke("open_new_window", {});
    const second = await app.waitFor(async () => (await app.driver.getAllWindowHandles()).find((h) => h !== mainHandle), "the second window");
    await app.driver.switchTo().window(second);
    await editorReady(app);
    // The newest window lies on top: its bar takes the click.
    await clickMenuItem(app, tool, "File", 0);
    await waitForPage(app, (s) => s.tabs.length === 2, "a new tab in the second window");
    await app.driver.switchTo().window(mainHandle);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await pageState(app)).tabs.length, 1);
  } finally {
    await app.stop();
  }
});

test("Ctrl+S typed through the X server saves once; Ctrl+Z and Ctrl+A still reach the editor", async () => {
  const app = await startApp({ files: ["note.txt"], prepare: (dirs) => writeFileSync(path.join(dirs.home, "note.txt"), "hello\n") });
  try {
    const tool = buildMenuKeys(app.dirs.root);
    await waitForPage(app, (s) => s.first === "hello", "the file");
    // Count the save calls the page makes.
    await app.driver.executeScript(`
      const proto = Object.getPrototypeOf(window.webkit.messageHandlers.zorvane);
      const post = proto.postMessage;
      window.__e2eCalls = [];
      proto.postMessage = function (m) { window.__e2eCalls.push(m && m.cmd); return post.call(this, m); };`);
    await withView(app, "(view) => { view.focus(); view.dispatch({ selection: { anchor: 0 } }); }");
    const rect = await app.driver.manage().window().getRect();
    // A click on the page gives it the X focus; then type through X.
    assert.equal(await runTool(tool, [String(rect.x + 500), String(rect.y + 300), "x"]), 0);
    await waitForPage(app, (s) => s.tabs[0]?.dirty, "the edit");
    await typeKeys(app, tool, "Control_L+s");
    await waitForPage(app, (s) => !s.tabs[0]?.dirty, "the save");
    await new Promise((r) => setTimeout(r, 500));
    const calls = JSON.parse(await app.driver.executeScript("return JSON.stringify(window.__e2eCalls);"));
    assert.equal(calls.filter((c) => c === "save_file").length, 1, JSON.stringify(calls));
    const text = readFileSync(path.join(app.dirs.home, "note.txt"), "utf8");
    assert.equal(text.length, "hello\n".length + 1);
    // Keys the page leaves to the editor: select all, then undo the typed character.
    await typeKeys(app, tool, "Control_L+a");
    await app.waitFor(
      () => withView(app, "(view) => view.state.selection.main.from === 0 && view.state.selection.main.to === view.state.doc.length"),
      "Ctrl+A to select everything",
    );
    await typeKeys(app, tool, "Control_L+z");
    await waitForPage(app, (s) => s.first === "hello", "Ctrl+Z to undo");
  } finally {
    await app.stop();
  }
});

test("Edit menu items run the web view's own editing commands on the editor", async () => {
  const app = await startApp({ files: ["note.txt"], prepare: (dirs) => writeFileSync(path.join(dirs.home, "note.txt"), "hello\n") });
  try {
    const tool = buildMenuKeys(app.dirs.root);
    await waitForPage(app, (s) => s.first === "hello", "the file");
    const rect = await app.driver.manage().window().getRect();
    // The click puts the cursor below the text.
    assert.equal(await runTool(tool, [String(rect.x + 500), String(rect.y + 300), "x"]), 0);
    await waitForPage(app, (s) => s.last === "x", "the typed character");
    // Edit > Select All
    await clickMenuItem(app, tool, "Edit", 5);
    await app.waitFor(
      () => withView(app, "(view) => view.state.selection.main.from === 0 && view.state.selection.main.to === view.state.doc.length"),
      "everything selected",
    );
    // Edit > Undo
    await clickMenuItem(app, tool, "Edit", 0);
    await waitForPage(app, (s) => s.last === "" && s.lines === 2, "the undo");
    // Edit > Redo
    await clickMenuItem(app, tool, "Edit", 1);
    await waitForPage(app, (s) => s.last === "x", "the redo");
  } finally {
    await app.stop();
  }
});

test("the default keys of the table run their actions", async () => {
  const app = await startApp();
  try {
    await editorReady(app);
    const press = (...keys) => pressChord(app.driver, ...keys);
    const q = (sel) => app.driver.executeScript(`return !!document.querySelector(arguments[0]);`, sel);
    const activeIndex = async () => (await pageState(app)).tabs.findIndex((t) => t.active);
    const cases = [
      [[Key.CONTROL, "t"], async () => (await pageState(app)).tabs.length === 2, "Ctrl+T new tab"],
      [[Key.CONTROL, Key.PAGE_UP], async () => (await activeIndex()) === 0, "Ctrl+PageUp previous tab"],
      [[Key.CONTROL, Key.TAB], async () => (await activeIndex()) === 1, "Ctrl+Tab next tab"],
      [[Key.CONTROL, "1"], async () => (await activeIndex()) === 0, "Ctrl+1 first tab"],
      [[Key.CONTROL, "9"], async () => (await activeIndex()) === 1, "Ctrl+9 last tab"],
      [[Key.CONTROL, "w"], async () => (await pageState(app)).tabs.length === 1, "Ctrl+W close tab"],
      [[Key.CONTROL, Key.SHIFT, "t"], async () => (await pageState(app)).tabs.length === 2, "Ctrl+Shift+T reopen"],
      [[Key.CONTROL, Key.F4], async () => (await pageState(app)).tabs.length === 1, "Ctrl+F4 close tab"],
      [[Key.CONTROL, "="], async () => (await cssVar(app, "--editor-zoom")) === "1.1", "Ctrl+= zoom in"],
      [[Key.CONTROL, "-"], async () => (await cssVar(app, "--editor-zoom")) === "1", "Ctrl+- zoom out"],
      [[Key.CONTROL, "="], async () => (await cssVar(app, "--editor-zoom")) === "1.1", "Ctrl+= again"],
      [[Key.CONTROL, "0"], async () => (await cssVar(app, "--editor-zoom")) === "1", "Ctrl+0 actual size"],
      [[Key.CONTROL, "f"], () => q(".cm-search, .zorvane-find"), "Ctrl+F find"],
      [[Key.CONTROL, "g"], () => q(".zorvane-goto, .zorvane-goto-input"), "Ctrl+G go to line"],
      [[Key.CONTROL, Key.ALT, "o"], () => q(".zorvane-openpath-input"), "Ctrl+Alt+O open path"],
    ];
    for (const [keys, check, what] of cases) {
      await press(...keys);
      await app.waitFor(check, what);
    }
  } finally {
    await app.stop();
  }
});

test("a setting changed in one window shows in another at once and lasts to the next start", async () => {
  const first = await startApp();
  let dirs;
  try {
    const app = first;
    dirs = app.dirs;
    await editorReady(app);
    const mainHandle = await app.driver.getWindowHandle();
    await app.invoke("open_new_window", {});
    const second = await app.waitFor(async () => {
      const all = await app.driver.getAllWindowHandles();
      return all.find((h) => h !== mainHandle);
    }, "the second window");
    // The zoom key in the second window ...
    await app.driver.switchTo().window(second);
    await editorReady(app);
    await pressChord(app.driver, Key.CONTROL, "=");
    await app.waitFor(async () => (await cssVar(app, "--editor-zoom")) === "1.1", "zoom here");
    // ... shows in main without a reload.
    await app.driver.switchTo().window(mainHandle);
    const loadedAt = await app.driver.executeScript("return performance.timeOrigin;");
    await app.waitFor(async () => (await cssVar(app, "--editor-zoom")) === "1.1", "zoom in main");
    assert.equal(await app.driver.executeScript("return performance.timeOrigin;"), loadedAt);
    // A value stored by one window is read by the other.
    await app.driver.executeScript("localStorage.setItem('zorvane-editor-zoom', '2');");
    await app.driver.switchTo().window(second);
    await app.waitFor(async () => (await cssVar(app, "--editor-zoom")) === "2", "a stored zoom in the second window");
    await app.driver.executeScript(`
      localStorage.setItem('zorvane-editor-fonts', '{"code": {"size": 100}, "plaintext": "x", "markdown": []}');
      localStorage.setItem('zorvane-keybindings', '{"save": 5, "new-tab": ["Hyper+KeyT", "Shift+Ctrl+KeyJ"]}');
      localStorage.setItem('zorvane-line-layout', '[1, 2, 3]');
      localStorage.setItem('zorvane-auto-update-check', '"no"');
      localStorage.setItem('zorvane-editor-zoom', '1.5');`);
    // The writes leave this page's web process in order; once main shows the
    // last one, all of them have reached the storage. Ending the session
    // sooner can close this window while they are still on their way, and
    // they go with its page.
    await app.driver.switchTo().window(mainHandle);
    await app.waitFor(async () => (await cssVar(app, "--editor-zoom")) === "1.5", "the last stored value in main");
    assert.equal(await cssVar(app, "--editor-font-size-code"), "40px");
  } finally {
    await first.stop({ keep: true });
  }
  // Stored values that are malformed or out of range load as defaults or
  // clamped, each on its own; the rest still loads.
  const again = await startApp({ dirs });
  try {
    await editorReady(again);
    assert.equal(await cssVar(again, "--editor-zoom"), "1.5");
    assert.equal(await cssVar(again, "--editor-font-size-code"), "40px");
    assert.equal(await cssVar(again, "--editor-font-size-plaintext"), "15px");
    const tabs = async () => (await pageState(again)).tabs.length;
    const press = (...keys) => pressChord(again.driver, ...keys);
    await press(Key.CONTROL, Key.SHIFT, "j");
    await again.waitFor(async () => (await tabs()) === 2, "the stored binding of New Tab");
    await press(Key.CONTROL, "t");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await tabs(), 2, "Ctrl+T is no longer New Tab's");
  } finally {
    await again.stop();
  }
});

test("Ctrl+Q typed through the X server quits the program", async () => {
  const app = await startApp();
  try {
    const tool = buildMenuKeys(app.dirs.root);
    await editorReady(app);
    const rect = await app.driver.manage().window().getRect();
    assert.equal(await runTool(tool, [String(rect.x + 500), String(rect.y + 300), "Control_L+q"]), 0);
    assert.equal(await app.exitStatus(), 0);
  } finally {
    await app.stop();
  }
});
