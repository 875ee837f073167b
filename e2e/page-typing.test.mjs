// The editor holds its reports of fast typing back for a moment; nothing the
// page does with a tab may see less than what was typed: a save, a close and
// the status bar, in a whole document and in a large file's window.
import assert from "node:assert/strict";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { activeTab, clickTab } from "./lib/tabs.mjs";
import { LINE_BYTES, editorText, focusEditor, lineText, makeLineFile, waitForPage, withView } from "./page-support.mjs";

const position = (app) =>
  app.driver.executeScript(
    "return [...document.querySelectorAll('.zorvane-status-item')].map((e) => e.textContent).find((t) => t.startsWith('Ln ')) ?? null;",
  );
/** Keys typed and Ctrl+S pressed in one go, with no pause between them. */
const typeThenSave = (app, text) =>
  app.driver
    .actions({ async: true })
    .sendKeys(text)
    .keyDown(Key.CONTROL)
    .sendKeys("s")
    .keyUp(Key.CONTROL)
    .perform();

test("a save pressed straight after fast typing writes every key, in a small file and in a large file's window", async () => {
  let lines = 0;
  const app = await startApp({
    files: ["small.txt", "big.log"],
    prepare: (d) => {
      writeFileSync(path.join(d.home, "small.txt"), "alpha\nbeta\n");
      // just over the whole-load limit (64 MiB): opens as a window of lines
      lines = makeLineFile(path.join(d.home, "big.log"), 65 * 1024 ** 2);
    },
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 2, "two tabs");
    const show = async (name) => {
      await clickTab(app, name);
      await waitForPage(app, (s) => activeTab(s)?.title === name && s.lines > 1, name, 1200);
    };

    await show("small.txt");
    await withView(app, "(view) => view.dispatch({ selection: { anchor: view.state.doc.line(2).to } })");
    await focusEditor(app);
    await typeThenSave(app, "-typed-fast");
    await waitForPage(app, (s) => !activeTab(s).dirty && readFileSync(path.join(app.dirs.home, "small.txt"), "utf8").includes("-typed"), "the save");
    assert.equal(readFileSync(path.join(app.dirs.home, "small.txt"), "utf8"), "alpha\nbeta-typed-fast\n");
    // the status bar follows the cursor, not the held report
    assert.equal(await position(app), "Ln 2, Col 16");

    await show("big.log");
    await withView(app, "(view) => view.dispatch({ selection: { anchor: view.state.doc.line(3).from } })");
    await focusEditor(app);
    await typeThenSave(app, "xyz");
    const big = path.join(app.dirs.home, "big.log");
    await app.waitFor(() => statSync(big).size !== lines * LINE_BYTES, "the window save", 1200);
    await waitForPage(app, (s) => activeTab(s)?.title === "big.log" && !activeTab(s).dirty, "the saved tab");
    const fd = readFileSync(big);
    assert.equal(fd.length, lines * LINE_BYTES + 3);
    const head = fd.subarray(0, 3 * LINE_BYTES + 3).toString("latin1").split("\n");
    assert.equal(head[2], "xyz" + lineText(2));
    assert.equal(await position(app), "Ln 3, Col 4");
  } finally {
    await app.stop();
  }
});

test("closing a tab straight after typing into it asks about the typing", async () => {
  const app = await startApp({
    files: ["notes.txt"],
    prepare: (d) => writeFileSync(path.join(d.home, "notes.txt"), "notes\n"),
  });
  try {
    await waitForPage(app, (s) => activeTab(s)?.title === "notes.txt" && s.first === "notes", "the file");
    await focusEditor(app);
    // a move first, so the typing falls in the spell the move started
    await app.driver
      .actions({ async: true })
      .sendKeys(Key.END, "abc")
      .keyDown(Key.CONTROL)
      .sendKeys("w")
      .keyUp(Key.CONTROL)
      .perform();
    const s = await waitForPage(app, (x) => x.dialog !== null, "the unsaved question");
    assert.match(s.dialog, /notes\.txt/);
    assert.equal((await editorText(app)).split("\n")[0], "notesabc");
  } finally {
    await app.stop();
  }
});
