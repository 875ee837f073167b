// The save questions the back end's coded refusals lead to, end to end: bytes
// that aren't valid in the file's encoding, a character the encoding can't
// hold; and an edited large file refusing a line too far from its window.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { activeTab, clickTab } from "./lib/tabs.mjs";
import { clickButton, editorText, focusEditor, makeLineFile, pageState, pressKeys, save, waitForPage, withView } from "./page-support.mjs";

const toasts = (app) =>
  app.driver.executeScript(
    "return [...document.querySelectorAll('.zorvane-toast')].map((t) => [t.className, t.querySelector('.zorvane-toast-message').textContent]);",
  );

const question = (app) =>
  app.driver.executeScript(`
    const m = document.querySelector('.zorvane-modal');
    if (!m) return null;
    return {
      title: m.querySelector('.zorvane-modal-title').textContent,
      body: m.querySelector('.zorvane-modal-body').textContent,
      buttons: [...m.querySelectorAll('.zorvane-modal-btn')].map((b) => [b.textContent, b.className]),
    };`);

async function selectTab(app, title) {
  await clickTab(app, title);
  await waitForPage(app, (s) => activeTab(s)?.title === title, `${title} to be active`);
}

async function typeAtEnd(app, text) {
  await withView(app, "(view) => view.dispatch({ selection: { anchor: view.state.doc.length } })");
  await focusEditor(app);
  await pressKeys(app, text);
  await waitForPage(app, (s) => activeTab(s)?.dirty, "the tab to be dirty");
}

test("invalid bytes and an unencodable character each ask before saving", async () => {
  let lossyFile = "";
  let cpFile = "";
  // UTF-16 LE with a lone high surrogate between "a" and "b"
  const lossyBytes = [0xff, 0xfe, 0x61, 0, 0x00, 0xd8, 0x62, 0, 0x0a, 0];
  const app = await startApp({
    files: ["lossy.txt", "cp.txt"],
    prepare: (dirs) => {
      lossyFile = path.join(dirs.home, "lossy.txt");
      cpFile = path.join(dirs.home, "cp.txt");
      writeFileSync(lossyFile, Buffer.from(lossyBytes));
      // "café €\ncafé\n" in Windows-1252
      writeFileSync(cpFile, Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x20, 0x80, 0x0a, 0x63, 0x61, 0x66, 0xe9, 0x0a]));
    },
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 2 && !s.tabs.some((t) => t.title === "Untitled"), "both files");
    await app.waitFor(async () => (await toasts(app)).length > 0, "the read warning");
    assert.deepEqual(await toasts(app), [
      [
        "zorvane-toast zorvane-toast-error",
        "lossy.txt has bytes that aren't valid in its encoding; they show as �. Saving will ask before replacing them.",
      ],
    ]);

    await selectTab(app, "lossy.txt");
    await typeAtEnd(app, "x");
    await save(app);
    await waitForPage(app, (s) => s.dialog !== null, "the invalid-characters question");
    assert.deepEqual(await question(app), {
      title: "“lossy.txt” has invalid characters",
      body: "Some bytes in this file aren't valid in its encoding (they show as �). Saving will replace them with that character permanently.",
      buttons: [
        ["Cancel", "zorvane-modal-btn clickable"],
        ["Save Anyway", "zorvane-modal-btn clickable zorvane-modal-btn-primary zorvane-modal-btn-destructive"],
      ],
    });
    await clickButton(app, "Cancel");
    await waitForPage(app, (s) => s.dialog === null && activeTab(s)?.dirty, "the question to go, the tab still unsaved");
    assert.deepEqual([...readFileSync(lossyFile)], lossyBytes);

    await save(app);
    await waitForPage(app, (s) => s.dialog === "“lossy.txt” has invalid characters", "the question again");
    await clickButton(app, "Save Anyway");
    await waitForPage(app, (s) => !activeTab(s)?.dirty, "the save");
    // the invalid unit is written as U+FFFD, the rest as it was, in UTF-16 LE
    assert.deepEqual([...readFileSync(lossyFile)], [0xff, 0xfe, 0x61, 0, 0xfd, 0xff, 0x62, 0, 0x0a, 0, 0x78, 0]);
    // the saved file is no longer lossy: the next save does not ask
    await typeAtEnd(app, "y");
    await save(app);
    await waitForPage(app, (s) => !activeTab(s)?.dirty && s.dialog === null, "a save without a question");

    await selectTab(app, "cp.txt");
    assert.equal(await editorText(app), "café €\ncafé\n");
    await withView(app, "(view) => view.dispatch(view.state.update({ selection: { anchor: 0 } }))");
    await focusEditor(app);
    await withView(app, "(view) => view.dispatch(view.state.replaceSelection('\\u0101'))");
    await waitForPage(app, (s) => activeTab(s)?.dirty, "the tab to be dirty");
    await save(app);
    await waitForPage(app, (s) => s.dialog !== null, "the encoding question");
    assert.deepEqual(await question(app), {
      title: "“cp.txt” can't be saved as Windows-1252",
      body:
        "the character 'ā' (U+0101) cannot be saved as Windows-1252. Saving as UTF-8 instead would keep every character. " +
        "Nothing was written. Save it as UTF-8 instead? Programs that expect Windows-1252 may then show its accented letters incorrectly.",
      buttons: [
        ["Cancel", "zorvane-modal-btn clickable"],
        ["Save as UTF-8", "zorvane-modal-btn clickable zorvane-modal-btn-primary"],
      ],
    });
    await clickButton(app, "Save as UTF-8");
    await waitForPage(app, (s) => !activeTab(s)?.dirty, "the save as UTF-8");
    assert.equal(readFileSync(cpFile, "utf8"), "\u0101café €\ncafé\n");
  } finally {
    await app.stop();
  }
});

test("an edited large file brings in a line up to 20,000 lines away and refuses one further", async () => {
  const app = await startApp({
    files: ["big.log"],
    prepare: (dirs) => makeLineFile(path.join(dirs.home, "big.log"), 80 * 1024 * 1024),
  });
  const goTo = async (line) => {
    await pressKeys(app, "g", { ctrl: true });
    await app.waitFor(
      () => app.driver.executeScript("return document.activeElement?.className === 'zorvane-goto-input';"),
      "the go-to-line field",
    );
    await pressKeys(app, String(line));
    await pressKeys(app, Key.ENTER);
    await app.waitFor(() => app.driver.executeScript("return !document.querySelector('.zorvane-goto');"), "the popup to close");
  };
  const cursor = () =>
    withView(app, "(view) => { const l = view.state.doc.lineAt(view.state.selection.main.head); return [l.number, l.text.slice(0, 12)]; }");
  try {
    await waitForPage(app, (s) => activeTab(s)?.title === "big.log" && s.lines >= 500, "the first window");
    await withView(app, "(view) => view.dispatch({ selection: { anchor: 0 } })");
    await focusEditor(app);
    await pressKeys(app, "EDIT");
    await waitForPage(app, (s) => activeTab(s)?.dirty, "the edit");
    const lines = (await pageState(app)).lines;

    // one line beyond 20,000 past the window's last line: refused, nothing moves
    const far = lines + 20_001;
    await goTo(far);
    await app.waitFor(async () => (await toasts(app)).length > 0, "the refusal");
    const grouped = await app.driver.executeScript("return (arguments[0]).toLocaleString();", far);
    assert.deepEqual(await toasts(app), [
      [
        "zorvane-toast zorvane-toast-error",
        `Line ${grouped} is far outside the loaded part of this large file, which has unsaved changes. Save first, then go to the line.`,
      ],
    ]);
    assert.deepEqual(await cursor(), [1, "EDIT00000000"]);
    assert.equal((await pageState(app)).lines, lines);

    // exactly 20,000 past it: the window grows to it and keeps the edit
    const near = lines + 20_000;
    await goTo(near);
    await app.waitFor(async () => (await cursor())[1] === String(near - 1).padStart(12, "0"), "the cursor on the line");
    const s = await pageState(app);
    assert.ok(s.first.startsWith("EDIT"), "the edited line stays in the window");
    assert.ok(s.gutter.includes(near), "the gutter shows the file's line number");
  } finally {
    await app.stop();
  }
});
