// Looks end to end: the theme following the desktop's appearance setting,
// the settings dialog rebinding a key, settings and theme surviving a restart,
// and the status bar of a large file.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { pressChord } from "./lib/keys.mjs";
import { menuAction, waitUntilStored } from "./lib/page.mjs";
import { activeTab } from "./lib/tabs.mjs";
import { buildTool } from "./lib/tools.mjs";
import { editorText, focusEditor, makeLineFile, pageState, pressKeys, waitForPage } from "./page-support.mjs";

const palette = (app) =>
  app.driver.executeScript(
    `const cs = getComputedStyle(document.documentElement);
     return JSON.stringify({
       attr: document.documentElement.getAttribute('data-theme'),
       background: cs.getPropertyValue('--color-background').trim(),
       // the scheme the page is drawn in: what light-dark() picks on the page
       scheme: (() => {
         const probe = document.createElement('div');
         probe.style.color = 'light-dark(rgb(1, 1, 1), rgb(2, 2, 2))';
         document.body.appendChild(probe);
         const c = getComputedStyle(probe).color;
         probe.remove();
         return c === 'rgb(2, 2, 2)' ? 'dark' : c === 'rgb(1, 1, 1)' ? 'light' : c;
       })(),
       body: getComputedStyle(document.body).backgroundColor,
       prefersDark: matchMedia('(prefers-color-scheme: dark)').matches,
     });`,
  ).then(JSON.parse);

/** A private session bus with a portal whose color-scheme the test sets. */
async function startDesktop(initialScheme) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "zorvane-portal-"));
  const tool = buildTool(dir, "fake_portal", ["gio-2.0"]);
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "inherit"] });
  const address = await new Promise((resolve, reject) => {
    readline.createInterface({ input: bus.stdout }).once("line", resolve);
    bus.once("exit", () => reject(new Error("dbus-daemon ended")));
  });
  const portal = spawn(tool, [String(initialScheme)], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = readline.createInterface({ input: portal.stdout });
  const next = () => new Promise((resolve) => lines.once("line", resolve));
  assert.equal(await next(), "ready");
  return {
    address,
    async set(scheme) {
      portal.stdin.write(`${scheme}\n`);
      assert.equal(await next(), `set ${scheme}`);
    },
    stop() {
      portal.kill();
      bus.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const DARK_BG = "#0f172a";
const LIGHT_BG = "#f8fafc";

test("on System the page follows the desktop's dark and light preference without a reload", async () => {
  const desktop = await startDesktop(1);
  const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: desktop.address, NO_AT_BRIDGE: "1" } });
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    await menuAction(app, "set-theme-system");
    const settle = (want, what) =>
      app.waitFor(async () => {
        const p = await palette(app);
        return p.attr === null && p.background === want && p;
      }, what);
    let p = await settle(DARK_BG, "the dark desktop");
    assert.equal(p.prefersDark, true);
    assert.equal(p.scheme, "dark");
    assert.equal(p.body, "rgb(15, 23, 42)");

    await desktop.set(2);
    p = await settle(LIGHT_BG, "the light desktop");
    assert.equal(p.prefersDark, false);
    assert.equal(p.body, "rgb(248, 250, 252)");

    await desktop.set(1);
    await settle(DARK_BG, "dark again");

    // a chosen theme stays whatever the desktop says
    await menuAction(app, "set-theme-light");
    await desktop.set(1);
    p = await app.waitFor(async () => {
      const x = await palette(app);
      return x.attr === "light" && x;
    }, "the light choice");
    assert.equal(p.background, LIGHT_BG);
    assert.equal(p.prefersDark, true);
  } finally {
    await app.stop();
    desktop.stop();
  }
});

const openSettings = (app, tab) => menuAction(app, tab === "shortcuts" ? "keyboard-shortcuts" : "settings");
/** Clicks the element with this accessible name once it is there. */
const clickLabel = (app, label) =>
  app.waitFor(
    () =>
      app.driver.executeScript(
        `const b = document.querySelector('[aria-label="' + arguments[0] + '"]'); if (!b) return false; b.click(); return true;`,
        label,
      ),
    `"${label}"`,
  );
const recording = (app) =>
  app.waitFor(
    () => app.driver.executeScript("return !!document.querySelector('.zorvane-kbd-recording');"),
    "the key recorder",
  );

test("rebinding Save in the settings dialog: the new key saves, the old one no longer does, the menu is told", async () => {
  const app = await startApp({ files: ["notes.txt"], prepare: (dirs) => writeFileSync(path.join(dirs.home, "notes.txt"), "one\n") });
  try {
    await waitForPage(app, (s) => s.tabs.some((t) => t.title === "notes.txt" && t.active) && s.first === "one", "the file");
    // the accelerators the page hands the native menu, and the menu's answers
    await app.driver.executeScript(`
      window.__menuSent = [];
      const h = window.webkit.messageHandlers.zorvane;
      // held, or the wrapper is collected and the next lookup gets a fresh one without the hook
      window.__menuHandler = h;
      const post = h.postMessage.bind(h);
      h.postMessage = (m) => {
        const r = post(m);
        if (m && m.cmd === 'set_menu_accelerators')
          Promise.resolve(r).then((reply) => window.__menuSent.push({ args: JSON.parse(m.args), reply }));
        return r;
      };`);
    await openSettings(app, "shortcuts");
    assert.ok(await clickLabel(app, "Remove Ctrl+S from Save"));
    assert.ok(await clickLabel(app, "Add shortcut for Save"));
    await recording(app);
    await pressChord(app.driver, Key.CONTROL, "j");
    const message = await app.waitFor(
      () => app.driver.executeScript("return document.querySelector('.zorvane-settings-message')?.textContent;"),
      "the message",
    );
    assert.equal(message, "Ctrl+J assigned to Save.");
    let all = [];
    const sent = await app
      .waitFor(async () => {
        all = JSON.parse(await app.driver.executeScript("return JSON.stringify(window.__menuSent);"));
        const last = all.at(-1);
        return last && last.args.accelerators?.save === "Control+KeyJ" && all;
      }, "the menu's new Save key")
      .catch((e) => {
        e.message += ` (sent: ${JSON.stringify(all.map((s) => [s.args.accelerators?.save, s.reply]))})`;
        throw e;
      });
    // while the key was recorded the menu had no accelerators at all
    assert.ok(sent.some((s) => Object.values(s.args.accelerators).every((v) => v === null)));
    assert.equal(sent.at(-1).reply.slice(0, 1), "o", "the menu took the keys");
    assert.deepEqual(JSON.parse(sent.at(-1).reply.slice(1)), []);

    await pressKeys(app, Key.ESCAPE);
    await app.waitFor(
      async () => !(await app.driver.executeScript("return !!document.querySelector('.zorvane-settings');")),
      "the dialog to close",
    );
    await focusEditor(app);
    await pressKeys(app, "X");
    await waitForPage(app, (s) => activeTab(s)?.dirty, "the edit");
    await pressChord(app.driver, Key.CONTROL, "s");
    await new Promise((r) => setTimeout(r, 700));
    assert.ok(activeTab(await pageState(app)).dirty, "Ctrl+S no longer saves");
    await pressChord(app.driver, Key.CONTROL, "j");
    await waitForPage(app, (s) => !activeTab(s).dirty, "Ctrl+J saves");
    assert.equal(readFileSync(path.join(app.dirs.home, "notes.txt"), "utf8"), await editorText(app));
  } finally {
    await app.stop();
  }
});

const statusTexts = (app) =>
  app.driver.executeScript(
    `return [...document.querySelectorAll('.zorvane-status-bar .zorvane-status-item')].map((e) => e.textContent);`,
  );

test("fonts, line layout and the theme survive a restart", async () => {
  const first = await startApp();
  const dirs = first.dirs;
  try {
    await waitForPage(first, (s) => s.tabs.length === 1, "the empty window");
    await openSettings(first, "fonts");
    assert.ok(await clickLabel(first, "Larger Programming font"));
    await first.driver.executeScript(
      `const tab = [...document.querySelectorAll('.zorvane-settings-tab')].find((b) => b.textContent === 'Editor');
       tab.click();`,
    );
    await first.waitFor(() => first.driver.executeScript("return !!document.querySelector('[aria-label=\"Column guide position\"]');"), "the editor tab");
    await first.driver.findElement({ css: '[aria-label="Column guide position"]' }).then(async (el) => {
      await el.click();
      await pressChord(first.driver, Key.CONTROL, "a");
      await el.sendKeys("80", Key.ENTER);
    });
    await first.driver.executeScript(
      `[...document.querySelectorAll('.zorvane-settings-check')].find((l) => l.textContent.includes('Wrap long lines')).querySelector('input').click();`,
    );
    await menuAction(first, "set-theme-light");
    await first.waitFor(async () => (await palette(first)).attr === "light", "the light theme");
    // the theme is the last write: once another window reads it, all are stored
    await waitUntilStored(first, "zorvane-theme", "light");
  } finally {
    await first.stop({ keep: true });
  }
  const again = await startApp({ dirs });
  try {
    await waitForPage(again, (s) => s.tabs.length >= 1, "the window again");
    const p = await palette(again);
    assert.equal(p.attr, "light");
    assert.equal(p.background, LIGHT_BG);
    const css = await again.driver.executeScript(
      `const cs = getComputedStyle(document.documentElement);
       return [cs.getPropertyValue('--editor-font-size-code').trim(), cs.getPropertyValue('--editor-font-size-plaintext').trim()];`,
    );
    assert.deepEqual(css, ["16px", "15px"]);
    await openSettings(again, "fonts");
    const size = await again.waitFor(
      () => again.driver.executeScript("return document.querySelector('[aria-label=\"Programming font size\"]')?.value;"),
      "the fonts tab",
    );
    assert.equal(size, "16");
    await again.driver.executeScript(
      `[...document.querySelectorAll('.zorvane-settings-tab')].find((b) => b.textContent === 'Editor').click();`,
    );
    const editor = await again.waitFor(
      () =>
        again.driver.executeScript(
          `const f = document.querySelector('[aria-label="Column guide position"]');
           const wrap = [...document.querySelectorAll('.zorvane-settings-check')].find((l) => l.textContent.includes('Wrap long lines'));
           return f && JSON.stringify({ column: f.value, wrap: wrap.querySelector('input').checked });`,
        ),
      "the editor tab",
    );
    assert.deepEqual(JSON.parse(editor), { column: "80", wrap: false });
  } finally {
    await again.stop();
  }
});

test("the status bar of a 1 GB file shows its indexing, then the loaded range of all its lines", async () => {
  let file = "";
  let lines = 0;
  const app = await startApp({
    prepare: (dirs) => {
      file = path.join(dirs.home, "big.log");
      lines = makeLineFile(file, 1 << 30);
    },
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    // every text the bar shows, from before the file arrives
    await app.driver.executeScript(`
      window.__barTexts = [];
      const seen = () => {
        const bar = document.querySelector('.zorvane-status-bar');
        if (bar) window.__barTexts.push(bar.textContent);
      };
      new MutationObserver(seen).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    assert.equal(await app.launchAgain([file]), 0);
    const total = await app.driver.executeScript("return arguments[0].toLocaleString();", lines);
    let last = [];
    const items = await app
      .waitFor(async () => {
        last = await statusTexts(app);
        return last.some((x) => x.startsWith("Loaded 1–") && x.endsWith(` of ${total}`)) && last;
      }, "the loaded range with the line count", 2400)
      .catch((e) => {
        e.message += ` (bar: ${JSON.stringify(last)})`;
        throw e;
      });
    const texts = JSON.parse(await app.driver.executeScript("return JSON.stringify(window.__barTexts);"));
    const percents = texts.flatMap((t) => [...t.matchAll(/Indexing… (\d+)%/g)].map((m) => Number(m[1])));
    assert.ok(percents.length > 0, "indexing progress was shown");
    assert.ok(percents.every((n) => n >= 0 && n <= 100));
    assert.ok(texts.some((t) => t.includes("Loaded 1–500") && !t.includes(" of ")), "the range before the count is known");
    assert.ok(!items.some((x) => x.startsWith("Indexing")), "the indexing item is gone once the count is known");
    assert.ok(items.includes("1.0 GB"));
    assert.ok(items.includes("UTF-8"));
    assert.ok(items.includes("LF"));
    assert.ok(items.includes("Ln 1, Col 1"));
    const mode = await app.driver.executeScript(
      `const m = document.querySelector('.zorvane-status-mode');
       return JSON.stringify({ value: m.querySelector('select').value, badge: m.querySelector('.zorvane-status-degraded-badge')?.textContent });`,
    );
    assert.deepEqual(JSON.parse(mode), { value: "plaintext", badge: "Plain mode" });
  } finally {
    await app.stop();
  }
});
