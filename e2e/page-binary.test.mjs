// A file that is not text (NUL bytes outside UTF-16) opens read-only with a
// notice, and no save rewrites it; UTF-16 without a byte-order mark, whose
// zero bytes are text, stays editable and saves.
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { toastText } from "./lib/page.mjs";
import { activeTab, clickTab } from "./lib/tabs.mjs";
import { editorText, focusEditor, pageState, pressKeys, save, waitForPage } from "./page-support.mjs";

test("a program file opens read-only with a notice; typing and Save leave its bytes alone", async () => {
  const app = await startApp({
    files: ["ls.bin"],
    prepare: (d) => copyFileSync("/usr/bin/ls", path.join(d.home, "ls.bin")),
  });
  try {
    const file = path.join(app.dirs.home, "ls.bin");
    const bytes = readFileSync(file);
    const before = statSync(file, { bigint: true });
    await waitForPage(app, (s) => activeTab(s)?.title === "ls.bin" && s.lines > 1, "ls.bin");
    await app.waitFor(async () => (await toastText(app)).includes("ls.bin isn't a text file"), "the notice");
    assert.doesNotMatch(await toastText(app), /mixes line endings/);
    const text = await editorText(app);
    await focusEditor(app);
    await pressKeys(app, "x");
    await pressKeys(app, Key.BACK_SPACE);
    await pressKeys(app, Key.DELETE);
    assert.equal(await editorText(app), text, "the editor is read-only");
    assert.equal(activeTab(await pageState(app)).dirty, false);
    await save(app);
    await app.waitFor(async () => (await toastText(app)).includes("ls.bin can't be saved"), "the refusal");
    const after = statSync(file, { bigint: true });
    assert.equal(after.ino, before.ino);
    assert.equal(after.mtimeNs, before.mtimeNs);
    assert.ok(readFileSync(file).equals(bytes));
  } finally {
    await app.stop();
  }
});

test("UTF-16 without a byte-order mark is text: editable, and an edit saves", async () => {
  const file16 = Buffer.from("first line\nsecond line\n", "utf16le");
  const app = await startApp({
    files: ["wide.txt"],
    prepare: (d) => writeFileSync(path.join(d.home, "wide.txt"), file16),
  });
  try {
    const file = path.join(app.dirs.home, "wide.txt");
    await waitForPage(app, (s) => activeTab(s)?.title === "wide.txt" && s.first === "first line", "wide.txt");
    await clickTab(app, "wide.txt");
    await focusEditor(app);
    await pressKeys(app, Key.END);
    await pressKeys(app, "!");
    await waitForPage(app, (s) => activeTab(s)?.dirty, "the edit");
    await save(app);
    await app.waitFor(() => readFileSync(file).equals(Buffer.from("first line!\nsecond line\n", "utf16le")), "the save");
    assert.doesNotMatch(await toastText(app), /isn't a text file/);
  } finally {
    await app.stop();
  }
});
