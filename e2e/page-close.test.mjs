// Closing tabs and windows with unsaved changes in the real program: each
// unsaved tab is asked about once, whoever asks.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { activeTab, clickTab, startWithFiles } from "./lib/tabs.mjs";
import { clickButton, focusEditor, pageState, pressKeys, waitForPage, withView } from "./page-support.mjs";

/** Types into the active tab until it is dirty. */
async function edit(app, keys) {
  await withView(app, "(view) => view.dispatch({ selection: { anchor: view.state.doc.length } })");
  await focusEditor(app);
  await pressKeys(app, keys);
  await waitForPage(app, (s) => activeTab(s)?.dirty, "the tab to be dirty");
}

/** Answers the question shown now, then collects every question shown
 *  until the program has ended. */
async function answerAndWatch(app, label) {
  await app.driver.executeScript(
    `window.__asked = [];
     new MutationObserver(() => {
       const t = document.querySelector('.zorvane-modal-title')?.textContent;
       if (t) window.__asked.push(t);
     }).observe(document.body, { subtree: true, childList: true, characterData: true });`,
  );
  await clickButton(app, label);
  const asked = [];
  const code = await Promise.race([
    app.exitStatus(),
    (async () => {
      for (;;) {
        try {
          asked.push(...JSON.parse(await app.driver.executeScript("const a = window.__asked; window.__asked = []; return JSON.stringify(a);")));
        } catch {
          return app.exitStatus(); // the page is gone with its window
        }
        if (asked.length > 0) return "asked again";
        await new Promise((r) => setTimeout(r, 50));
      }
    })(),
  ]);
  return { code, asked };
}

test("Don't Save at the last tab's close question closes the window without a second question", async () => {
  const app = await startWithFiles({ "draft.md": "# Draft\n" });
  const file = path.join(app.dirs.home, "draft.md");
  try {
    await waitForPage(app, (s) => activeTab(s)?.title === "draft.md", "the file");
    await edit(app, "unsaved words");
    await pressKeys(app, "w", { ctrl: true });
    await waitForPage(app, (s) => s.dialog === "Save changes to “draft.md”?", "the tab's question");
    const { code, asked } = await answerAndWatch(app, "Don’t Save");
    assert.deepEqual(asked, []);
    assert.equal(code, 0);
    assert.equal(readFileSync(file, "utf8"), "# Draft\n");
  } finally {
    await app.stop();
  }
});

test("a window close asked while a tab's own question is open asks nothing about that tab once it is closed", async () => {
  const app = await startWithFiles({ "keep.txt": "keep\n", "other.txt": "other\n" });
  try {
    await waitForPage(app, (s) => s.tabs.length === 2 && activeTab(s)?.title === "other.txt", "both files");
    await clickTab(app, "keep.txt");
    await waitForPage(app, (s) => activeTab(s)?.title === "keep.txt", "keep.txt");
    await edit(app, "changed ");
    await pressKeys(app, "w", { ctrl: true });
    await waitForPage(app, (s) => s.dialog === "Save changes to “keep.txt”?", "the tab's question");
    // the window's close guard asks about the same tab behind it
    await app.driver.executeScript("window.__zorvane.windowBinding().then((m) => m.getCurrentWindow().close());");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await pageState(app)).dialog, "Save changes to “keep.txt”?");
    const { code, asked } = await answerAndWatch(app, "Don’t Save");
    assert.deepEqual(asked, []);
    assert.equal(code, 0);
  } finally {
    await app.stop();
  }
});
