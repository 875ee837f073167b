// Typing in the real editor: the Tab key indents in every kind of editable
// document and keeps the focus, so no typing is lost; Escape then Tab leaves.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { pressChord } from "./lib/keys.mjs";
import { activeTab, clickTab, startWithFiles } from "./lib/tabs.mjs";
import { editorText, focusEditor, pressKeys, waitForPage, withView } from "./page-support.mjs";

const focusInEditor = (app) =>
  app.driver.executeScript("return !!document.activeElement?.closest('.cm-editor');");

test("Tab indents and Shift+Tab dedents in plain text, Markdown and code; the typing after it stays", async () => {
  const files = { "notes.txt": "alpha\n", "readme.md": "# Title\n\nalpha\n", "main.js": "function f() {\nalpha\n}\n" };
  const app = await startWithFiles(files);
  try {
    await waitForPage(app, (s) => s.tabs.length === 3, "three tabs");
    for (const [name, text] of Object.entries(files)) {
      await clickTab(app, name);
      await waitForPage(app, (s) => activeTab(s)?.title === name && s.first === text.split("\n")[0], name);
      // the cursor on the line "alpha"
      const line = text.split("\n").indexOf("alpha") + 1;
      await withView(app, `(view) => view.dispatch({ selection: { anchor: view.state.doc.line(${line}).from } })`);
      await focusEditor(app);
      await pressKeys(app, Key.TAB + "xy");
      await app.waitFor(async () => (await editorText(app)).includes("xy"), `the typing in ${name}`);
      const indented = (await editorText(app)).split("\n")[line - 1];
      assert.match(indented, /^\s+xyalpha$/, `${name}: ${JSON.stringify(indented)}`);
      assert.ok(await focusInEditor(app), `${name}: the editor keeps the focus`);
      await pressChord(app.driver, Key.SHIFT, Key.TAB);
      await app.waitFor(async () => (await editorText(app)).split("\n")[line - 1] === "xyalpha", `the dedent in ${name}`);
      assert.ok(await focusInEditor(app));
    }

    // Escape then Tab moves the focus out of the editor
    await focusEditor(app);
    await pressKeys(app, Key.ESCAPE + Key.TAB);
    await app.waitFor(async () => !(await focusInEditor(app)), "the focus to leave the editor");
  } finally {
    await app.stop();
  }
});
