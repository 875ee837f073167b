// The find and replace panel on a degraded (over 64 MiB) file: find, step
// through matches outside the loaded window, replace one, save, check the
// bytes on disk; go-to-line and its Escape; the open-path popup.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { pressChord } from "./lib/keys.mjs";
import { waitForDegradedTab } from "./lib/tabs.mjs";

const LINES = 1_000_000;
const NEEDLE_LINES = [100, 200, 300_000, 300_010]; // 0-based file lines

function bigFile() {
  const filler = "x".repeat(60);
  const rows = new Array(LINES);
  for (let i = 0; i < LINES; i++) rows[i] = `row ${String(i).padStart(7, "0")} ${filler}`;
  for (const i of NEEDLE_LINES) rows[i] = rows[i].replace("xxxxxxxxxx", "Needle#abc");
  return rows.join("\n") + "\n";
}

const text = (driver, css) =>
  driver.executeScript(`const e = document.querySelector(arguments[0]); return e ? e.textContent : null;`, css);

/** The file line (1-based) of the cursor, as the line-number gutter shows it. */
const cursorLine = (driver) => text(driver, ".cm-activeLineGutter");

async function waitText(app, css, want, what) {
  return app.waitFor(async () => {
    const t = await text(app.driver, css);
    return (typeof want === "function" ? want(t) : t === want) ? t ?? true : null;
  }, what ?? `${css} to read ${want}`);
}

test("find, step and replace in a degraded file, then save it", async () => {
  const original = bigFile();
  let file;
  const app = await startApp({
    files: ["big.log"],
    prepare: (dirs) => {
      file = path.join(dirs.home, "big.log");
      writeFileSync(file, original);
    },
  });
  try {
    const d = app.driver;
    assert.ok(statSync(file).size > 64 * 1024 * 1024);
    await waitForDegradedTab(app);

    await pressChord(d, Key.CONTROL, "f");
    const panel = await d.findElement(By.css(".zorvane-find-replace-panel"));
    assert.equal(await panel.getAttribute("aria-label"), "Find and replace (large file)");
    // Replace All would touch only the loaded part: off, with the note.
    const replaceAll = await d.findElement(By.xpath("//button[normalize-space()='Replace All']"));
    assert.equal(await replaceAll.isEnabled(), false);
    assert.match(await text(d, ".zorvane-find-replace-note"), /^Replace All is unavailable for this large file/);

    const find = await d.findElement(By.css("input[aria-label='Find']"));
    await find.sendKeys("needle#", Key.ENTER);
    await waitText(app, ".zorvane-find-replace-status", "1 / 4");
    await waitText(app, ".cm-activeLineGutter", "101");

    await pressChord(d, Key.F3);
    await waitText(app, ".zorvane-find-replace-status", "2 / 4");
    await waitText(app, ".cm-activeLineGutter", "201");

    // Far outside the first window: the window moves to the match.
    await pressChord(d, Key.F3);
    await waitText(app, ".zorvane-find-replace-status", "3 / 4");
    await waitText(app, ".cm-activeLineGutter", "300001");

    await pressChord(d, Key.SHIFT, Key.F3);
    await waitText(app, ".zorvane-find-replace-status", "2 / 4");
    await waitText(app, ".cm-activeLineGutter", "201");
    await pressChord(d, Key.F3);
    await waitText(app, ".zorvane-find-replace-status", "3 / 4");
    await waitText(app, ".cm-activeLineGutter", "300001");

    await d.findElement(By.css("input[aria-label='Replace with']")).sendKeys("FOUND");
    await d.findElement(By.xpath("//button[normalize-space()='Replace']")).click();
    await waitText(app, ".zorvane-find-replace-status", "3 / 3 — Replaced 1 occurrence.");
    // The next match, ten lines further, is shown.
    await waitText(app, ".cm-activeLineGutter", "300011");
    assert.equal(await cursorLine(d), "300011");

    const before = statSync(file).mtimeMs;
    await pressChord(d, Key.CONTROL, "s");
    await app.waitFor(() => statSync(file).mtimeMs !== before, "the save");
    const expected = original.replace(`row 0300000 Needle#abc`, `row 0300000 FOUNDabc`);
    assert.notEqual(expected, original);
    await app.waitFor(() => readFileSync(file, "latin1").length === expected.length, "the saved size");
    assert.ok(readFileSync(file).equals(Buffer.from(expected, "latin1")), "the file holds exactly the one replacement");
  } finally {
    await app.stop();
  }
});

test("Escape in the go-to-line popup closes only the popup; the line is brought in", async () => {
  const app = await startApp({
    files: ["big.log"],
    prepare: (dirs) => writeFileSync(path.join(dirs.home, "big.log"), bigFile()),
  });
  try {
    const d = app.driver;
    await waitForDegradedTab(app);
    await pressChord(d, Key.CONTROL, "f");
    await d.findElement(By.css(".zorvane-find-replace-panel"));
    await pressChord(d, Key.CONTROL, "g");
    const field = await d.findElement(By.css(".zorvane-goto-input"));
    await field.sendKeys(Key.ESCAPE);
    await app.waitFor(
      () => d.executeScript(`return !document.querySelector('.zorvane-goto');`),
      "the popup to close",
    );
    assert.equal(await d.executeScript(`return !!document.querySelector('.zorvane-find-replace-panel');`), true);

    await pressChord(d, Key.CONTROL, "g");
    const again = await d.findElement(By.css(".zorvane-goto-input"));
    await again.sendKeys("0", Key.ENTER);
    await waitText(app, "#zorvane-goto-hint", "Line numbers start at 1.");
    await again.sendKeys(Key.BACK_SPACE, "700000:5", Key.ENTER);
    await waitText(app, ".cm-activeLineGutter", "700000");
    assert.equal(await d.executeScript(`return !!document.querySelector('.zorvane-goto');`), false);
  } finally {
    await app.stop();
  }
});

test("the open-path popup completes, reports a folder and opens a file", async () => {
  const app = await startApp({
    prepare: (dirs) => {
      writeFileSync(path.join(dirs.home, "notes.md"), "# Notes\n");
      mkdirSync(path.join(dirs.home, "sub"));
    },
  });
  try {
    const d = app.driver;
    await app.waitFor(() => d.executeScript(`return !!document.querySelector('.cm-content');`), "the editor");
    await pressChord(d, Key.CONTROL, Key.ALT, "o");
    const field = await d.findElement(By.css(".zorvane-openpath-input"));
    await app.waitFor(
      () => d.executeScript(`return document.querySelectorAll('.zorvane-openpath-item').length === 2;`),
      "the home folder's entries",
    );
    // folders first
    assert.equal(await text(d, "#zorvane-openpath-opt-0"), "sub/");
    assert.equal(await text(d, "#zorvane-openpath-opt-1"), "notes.md");

    await field.sendKeys("sub", Key.ENTER);
    await waitText(app, ".zorvane-openpath-error", (t) => t === `${path.join(app.dirs.home, "sub")} is a folder. Zorvane opens files.`);

    await field.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, "no", Key.TAB);
    await app.waitFor(async () => (await field.getAttribute("value")) === "notes.md", "Tab to complete");
    await field.sendKeys(Key.ENTER);
    await app.waitFor(() => d.executeScript(`return !document.querySelector('.zorvane-openpath');`), "the popup to close");
    await app.waitFor(
      () => d.executeScript(`return document.querySelector('.cm-content').textContent.includes('# Notes');`),
      "notes.md in the editor",
    );
  } finally {
    await app.stop();
  }
});
