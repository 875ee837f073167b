// Typing in the real editor: the Tab key indents in every kind of editable
// document and keeps the focus, so no typing is lost; Escape then Tab leaves.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { editorText, focusEditor, waitForPage, withView } from "./page-support.mjs";

const activeTab = (s) => s.tabs.find((t) => t.active);
const focusInEditor = (app) =>
  app.driver.executeScript("return !!document.activeElement?.closest('.cm-editor');");
const keys = (app, ...k) => app.driver.actions({ async: true }).sendKeys(...k).perform();
const shiftTab = (app) =>
  app.driver.actions({ async: true }).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();

test("Tab indents and Shift+Tab dedents in plain text, Markdown and code; the typing after it stays", async () => {
  const files = { "notes.txt": "alpha\n", "readme.md": "# Title\n\nalpha\n", "main.js": "function f() {\nalpha\n}\n" };
  const app = await startApp({
    files: Object.keys(files),
    prepare: (d) => {
      for (const [name, text] of Object.entries(files)) writeFileSync(path.join(d.home, name), text);
    },
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 3, "three tabs");
    for (const [name, text] of Object.entries(files)) {
      await app.driver.executeScript(
        "[...document.querySelectorAll('.zorvane-tab')].find((t) => t.textContent.includes(arguments[0])).click();",
        name,
      );
      await waitForPage(app, (s) => activeTab(s)?.title === name && s.first === text.split("\n")[0], name);
      // the cursor on the line "alpha"
      const line = text.split("\n").indexOf("alpha") + 1;
      await withView(app, `(view) => view.dispatch({ selection: { anchor: view.state.doc.line(${line}).from } })`);
      await focusEditor(app);
      await keys(app, Key.TAB, "xy");
      await app.waitFor(async () => (await editorText(app)).includes("xy"), `the typing in ${name}`);
      const indented = (await editorText(app)).split("\n")[line - 1];
      assert.match(indented, /^\s+xyalpha$/, `${name}: ${JSON.stringify(indented)}`);
      assert.ok(await focusInEditor(app), `${name}: the editor keeps the focus`);
      await shiftTab(app);
      await app.waitFor(async () => (await editorText(app)).split("\n")[line - 1] === "xyalpha", `the dedent in ${name}`);
      assert.ok(await focusInEditor(app));
    }

    // Escape then Tab moves the focus out of the editor
    await focusEditor(app);
    await keys(app, Key.ESCAPE, Key.TAB);
    await app.waitFor(async () => !(await focusInEditor(app)), "the focus to leave the editor");
  } finally {
    await app.stop();
  }
});
