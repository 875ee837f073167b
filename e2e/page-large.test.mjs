// The editor page end to end: a 1 GB file shown as a window of lines, moved
// by scrolling and saved as a spliced window; the save questions; encodings
// that must round-trip; the close guard.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createReadStream, readFileSync, statSync, writeFileSync, utimesSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";
import { activeTab, clickTab, startWithFiles } from "./lib/tabs.mjs";
import {
  LINE_BYTES,
  clickButton,
  editorText,
  focusEditor,
  lineBlocks,
  lineText,
  makeLineFile,
  pageState,
  pressKeys,
  save,
  waitForPage,
  withView,
} from "./page-support.mjs";

const GB = 1 << 30;

async function sha256File(file) {
  const h = createHash("sha256");
  for await (const chunk of createReadStream(file, { highWaterMark: 1 << 24 })) h.update(chunk);
  return h.digest("hex");
}

/** The hash the generated file has once `insert` is put at byte `at`,
 *  computed from the generator, not from the file. */
function expectedSpliceHash(lines, at, insert) {
  const h = createHash("sha256");
  let offset = 0;
  for (const block of lineBlocks(lines)) {
    const end = offset + block.length;
    if (at >= offset && at < end) {
      h.update(block.subarray(0, at - offset));
      h.update(insert);
      h.update(block.subarray(at - offset));
    } else h.update(block);
    offset = end;
  }
  return h.digest("hex");
}

const lineNo = (text) => Number(text.slice(0, 12));

test("a 1 GB file: opens at once, scrolls far, saves an edit as a spliced window", async (t) => {
  let lines = 0;
  let file = "";
  const app = await startApp({
    files: ["big.log"],
    prepare: (dirs) => {
      file = path.join(dirs.home, "big.log");
      lines = makeLineFile(file, GB);
    },
  });
  try {
    await t.test("its first lines are shown", async () => {
      const s = await waitForPage(app, (s) => activeTab(s)?.title === "big.log" && s.first === lineText(0), "the first lines");
      assert.ok(s.lines <= 500, `a window of at most 500 lines (${s.lines})`);
      assert.equal(s.gutter[0], 1);
    });

    await t.test("scrolling far brings new lines and moves the line numbers", async () => {
      let s = await pageState(app);
      for (let i = 0; i < 40 && lineNo(s.last) < 12000; i++) {
        const before = s.last;
        await withView(app, "(view) => { view.scrollDOM.scrollTop = view.scrollDOM.scrollHeight; }");
        s = await waitForPage(app, (x) => x.last !== before, "more lines after scrolling");
      }
      assert.ok(lineNo(s.last) >= 12000, `reached line ${lineNo(s.last)}`);
      // the window was trimmed at the top: it no longer starts at the file's start
      assert.ok(lineNo(s.first) > 0, `window starts at ${lineNo(s.first)}`);
      assert.ok(s.lines <= 4000 + 1, `window of ${s.lines} lines`);
      // each editor line is the file line its number says
      const text = await editorText(app);
      const shown = text.split("\n");
      for (const k of [0, Math.floor(shown.length / 2), shown.length - 1]) {
        assert.equal(shown[k], lineText(lineNo(shown[0]) + k));
      }
      const gutter = (await pageState(app)).gutter;
      assert.ok(gutter.length > 0 && gutter[0] > 1, `gutter starts at ${gutter[0]}`);
    });

    await t.test("a view at the window's bottom edge stays on its lines while more come in", async () => {
      const topLine = () =>
        withView(app, "(view) => view.state.doc.lineAt(view.lineBlockAtHeight(view.scrollDOM.scrollTop).from).text");
      const before = await pageState(app);
      await withView(app, "(view) => { view.scrollDOM.scrollTop = view.scrollDOM.scrollHeight; }");
      const top = await topLine();
      await waitForPage(app, (x) => x.last !== before.last, "more lines below the bottom edge");
      // the editor keeps a view at its bottom edge there: without keeping its
      // place the view would slide to each new bottom and pull more lines in
      await app.waitFor(async () => (await topLine()) === top, `line ${lineNo(top)} still at the top`);
      const s = await pageState(app);
      assert.ok(lineNo(s.last) - lineNo(top) >= 250, `window ends at ${lineNo(s.last)}, the view starts at ${lineNo(top)}`);
    });

    await t.test("an edit saved as a window splices exactly that edit into the file", async () => {
      const s = await pageState(app);
      // a line in the middle of the loaded window
      const target = lineNo(s.first) + Math.floor(s.lines / 2);
      await withView(
        app,
        `(view, n) => {
           const doc = view.state.doc;
           for (let i = 1; i <= doc.lines; i++) {
             const l = doc.line(i);
             if (Number(l.text.slice(0, 12)) === n) { view.dispatch({ selection: { anchor: l.from }, scrollIntoView: true }); return; }
           }
           throw new Error('line not loaded');
         }`,
        target,
      );
      await focusEditor(app);
      await pressKeys(app, "EDITED ");
      await waitForPage(app, (x) => activeTab(x)?.dirty, "the tab to be dirty");
      const before = statSync(file);
      await save(app);
      await waitForPage(app, (x) => !activeTab(x)?.dirty, "the window save", 1200);
      const after = statSync(file);
      assert.equal(after.size, before.size + "EDITED ".length);
      const want = expectedSpliceHash(lines, target * LINE_BYTES, Buffer.from("EDITED "));
      assert.equal(await sha256File(file), want);
      // the page keeps showing the same lines, now clean
      const text = await editorText(app);
      assert.ok(text.includes("EDITED " + lineText(target)));
    });
  } finally {
    await app.stop();
  }
});

test("an edit saved after another program changed the file asks; Overwrite and Reload from Disk", async () => {
  let file = "";
  const app = await startApp({
    files: ["notes.txt"],
    prepare: (dirs) => {
      file = path.join(dirs.home, "notes.txt");
      writeFileSync(file, "first line\nsecond line\n");
    },
  });
  try {
    await waitForPage(app, (s) => activeTab(s)?.title === "notes.txt" && s.first === "first line", "the file");
    const changeOnDisk = (text) => {
      writeFileSync(file, text);
      // a stamp that surely differs, whatever the clock's resolution
      const future = new Date(Date.now() + 5000);
      utimesSync(file, future, future);
    };

    // Overwrite: the editor's text goes to the file.
    await withView(app, "(view) => view.dispatch({ selection: { anchor: view.state.doc.length } })");
    await focusEditor(app);
    await pressKeys(app, "mine");
    await waitForPage(app, (s) => activeTab(s)?.dirty, "the tab to be dirty");
    changeOnDisk("someone else's text\n");
    await save(app);
    await waitForPage(app, (s) => s.dialog === "“notes.txt” changed on disk", "the changed-on-disk question");
    await clickButton(app, "Overwrite");
    await waitForPage(app, (s) => !activeTab(s)?.dirty, "the overwrite");
    assert.equal(readFileSync(file, "utf8"), "first line\nsecond line\nmine");

    // Reload from Disk: the file's text comes into the tab, which is clean.
    await focusEditor(app);
    await pressKeys(app, " more");
    await waitForPage(app, (s) => activeTab(s)?.dirty, "the tab to be dirty again");
    changeOnDisk("the other program's version\n");
    await save(app);
    await waitForPage(app, (s) => s.dialog === "“notes.txt” changed on disk", "the question again");
    await clickButton(app, "Reload from Disk");
    await waitForPage(app, (s) => !activeTab(s)?.dirty && s.first === "the other program's version", "the reload");
    assert.equal(await editorText(app), "the other program's version\n");
    assert.equal(readFileSync(file, "utf8"), "the other program's version\n");
    // the reload is not an undoable edit
    const undoable = await withView(app, "(view) => view.state.doc.toString()");
    await focusEditor(app);
    await pressKeys(app, "z", { ctrl: true });
    assert.equal(await withView(app, "(view) => view.state.doc.toString()"), undoable);
  } finally {
    await app.stop();
  }
});

test("UTF-16 and Windows-1252 files saved without edits stay byte for byte the same", async () => {
  const files = {
    "utf16.txt": Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("Grüße, 世界\r\nzweite Zeile 😀\r\n", "utf16le")]),
    "cp1252.txt": Buffer.from([
      ...Buffer.from("caf", "latin1"), 0xe9, 0x20, 0x80, 0x20, 0x93, 0x71, 0x94, 0x0d, 0x0a,
      ...Buffer.from("na", "latin1"), 0xef, 0x76, 0x65, 0x0d, 0x0a,
    ]),
  };
  const app = await startWithFiles(files);
  try {
    await waitForPage(app, (s) => s.tabs.length === 2 && s.tabs.every((t) => t.title.endsWith(".txt")), "both files");
    for (const [name, bytes] of Object.entries(files)) {
      const file = path.join(app.dirs.home, name);
      await clickTab(app, name);
      await waitForPage(app, (s) => activeTab(s)?.title === name && s.lines > 1, `${name} shown`);
      const before = statSync(file, { bigint: true });
      await focusEditor(app);
      await save(app);
      await app.waitFor(() => {
        const now = statSync(file, { bigint: true });
        return now.ino !== before.ino || now.mtimeNs !== before.mtimeNs;
      }, `${name} to be written`);
      assert.deepEqual(readFileSync(file), bytes, name);
    }
  } finally {
    await app.stop();
  }
});

test("closing a window with an unsaved tab asks, and Cancel keeps everything", async () => {
  let file = "";
  const app = await startApp({
    files: ["draft.md"],
    prepare: (dirs) => {
      file = path.join(dirs.home, "draft.md");
      writeFileSync(file, "# Draft\n");
    },
  });
  try {
    await waitForPage(app, (s) => activeTab(s)?.title === "draft.md", "the file");
    await withView(app, "(view) => view.dispatch({ selection: { anchor: view.state.doc.length } })");
    await focusEditor(app);
    await pressKeys(app, "unsaved words");
    await waitForPage(app, (s) => activeTab(s)?.dirty, "the tab to be dirty");
    const textBefore = await editorText(app);
    await app.driver.executeScript(
      "window.__zorvane.windowBinding().then((m) => m.getCurrentWindow().close());",
    );
    await waitForPage(app, (s) => s.dialog === "Save changes to “draft.md”?", "the unsaved-changes question");
    await clickButton(app, "Cancel");
    const s = await waitForPage(app, (x) => x.dialog === null, "the question to go");
    assert.deepEqual(
      s.tabs.map((t) => [t.title, t.dirty]),
      [["draft.md", true]],
    );
    assert.equal(await editorText(app), textBefore);
    assert.equal(readFileSync(file, "utf8"), "# Draft\n");
    // the window is still there and answers
    assert.equal(await app.driver.executeScript("return window.__zorvane.currentLabel();"), "main");

    // asked again, "Don’t Save" closes the window and leaves the file alone
    await app.driver.executeScript(
      "window.__zorvane.windowBinding().then((m) => m.getCurrentWindow().close());",
    );
    await waitForPage(app, (x) => x.dialog === "Save changes to “draft.md”?", "the question again");
    await clickButton(app, "Don’t Save");
    assert.equal(await app.exitStatus(), 0);
    assert.equal(readFileSync(file, "utf8"), "# Draft\n");
  } finally {
    await app.stop();
  }
});
