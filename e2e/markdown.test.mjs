// Markdown live preview in the real program: an image beside the document
// loads through the asset host and is resized with the mouse (the width is
// written into the source and saved), typing during a drag keeps both the
// typing and the image, task boxes toggle, tables draw, the toolbar formats.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { pressChord } from "./lib/keys.mjs";
import { solidPng } from "./lib/png.mjs";
import { editorText, focusEditor, withView } from "./page-support.mjs";

const GREEN = [34, 197, 94];

const DOC = [
  "# Notes",
  "",
  "Intro text.",
  "",
  "![logo](img/logo.png)",
  "",
  "- [ ] open task",
  "- [x] done task",
  "",
  "| name | size |",
  "|:-----|-----:|",
  "| one  |    1 |",
  "",
  "Some words to format here.",
  "",
].join("\n");

async function openDoc() {
  let file = "";
  const app = await startApp({
    files: ["notes.md"],
    prepare: (dirs) => {
      file = path.join(dirs.home, "notes.md");
      writeFileSync(file, DOC);
      mkdirSync(path.join(dirs.home, "img"));
      writeFileSync(path.join(dirs.home, "img", "logo.png"), solidPng(300, 120, GREEN));
    },
  });
  // the pane shows an empty document while the tab loads: wait for its text
  await app.waitFor(
    () =>
      app.driver.executeScript(
        `const c = document.querySelector('.zorvane-editor-pane[data-mode="markdown"] .cm-content');
         return !!c && !!c.cmTile && c.cmTile.view.state.doc.toString() === arguments[0];`,
        DOC,
      ),
    "the Markdown tab with its text",
  );
  return { app, file };
}

/** The natural and shown width of the first preview image once it loaded, else null. */
const imageState = (app) =>
  app.driver.executeScript(`
    const img = document.querySelector('.zorvane-resizable-image img');
    if (!img || !img.complete || img.naturalWidth === 0) return null;
    return { natural: img.naturalWidth, shown: img.getBoundingClientRect().width, src: img.getAttribute('src') };`);

test("an image beside the document loads, and a drag of its handle writes and saves its width", async () => {
  const { app, file } = await openDoc();
  try {
    const d = app.driver;
    const img = await app.waitFor(() => imageState(app), "the image to load");
    assert.equal(img.natural, 300);
    assert.match(img.src, /^zorvane:\/\/asset\//);
    assert.ok(decodeURIComponent(img.src).endsWith("/img/logo.png"));

    const handle = await d.findElement(By.css(".zorvane-resize-handle"));
    await d.actions().move({ origin: handle }).press().move({ origin: Origin.POINTER, x: -100, y: 0 }).release().perform();
    const text = await app.waitFor(async () => {
      const t = await editorText(app);
      return t.includes("<img ") ? t : null;
    }, "the width in the source");
    const m = /<img src="img\/logo\.png" alt="logo" width="(\d+)">/.exec(text);
    assert.ok(m, text);
    const width = Number(m[1]);
    assert.ok(width >= 190 && width <= 210, `width ${width}`);
    assert.equal(text.replace(m[0], "![logo](img/logo.png)"), DOC);
    const shown = await app.waitFor(async () => {
      const s = await imageState(app);
      return s && Math.abs(s.shown - width) <= 1 ? s : null;
    }, "the image at its new width");
    assert.ok(shown);

    await focusEditor(app);
    await pressChord(d, Key.CONTROL, "s");
    await app.waitFor(() => readFileSync(file, "utf8").includes(`width="${width}"`), "the saved width");
    assert.equal(readFileSync(file, "utf8"), text);
  } finally {
    await app.stop();
  }
});

test("typing during a drag keeps the typed text and writes the width into the image", async () => {
  const { app } = await openDoc();
  try {
    const d = app.driver;
    await app.waitFor(() => imageState(app), "the image to load");
    // the cursor at the start of the document, the editor focused
    await withView(app, "(view) => { view.focus(); view.dispatch({ selection: { anchor: 0 } }); }");
    const handle = await d.findElement(By.css(".zorvane-resize-handle"));
    await d
      .actions()
      .move({ origin: handle })
      .press()
      .move({ origin: Origin.POINTER, x: -60, y: 0 })
      .sendKeys("typed ")
      .move({ origin: Origin.POINTER, x: -20, y: 0 })
      .release()
      .perform();
    // and a change from outside the keyboard while the next drag runs
    const again = await d.findElement(By.css(".zorvane-resize-handle"));
    await d.actions().move({ origin: again }).press().move({ origin: Origin.POINTER, x: 10, y: 0 }).perform();
    await withView(app, "(view) => view.dispatch({ changes: { from: view.state.doc.length, insert: 'tail' } })");
    await d.actions().release().perform();
    const text = await app.waitFor(async () => {
      const t = await editorText(app);
      return /width="\d+">\n/.test(t) && t.endsWith("tail") ? t : null;
    }, "both drags written");
    assert.ok(text.startsWith("typed # Notes\n"), text);
    const tags = text.match(/<img [^>]*>/g);
    assert.equal(tags.length, 1, text);
    assert.match(tags[0], /^<img src="img\/logo\.png" alt="logo" width="\d+">$/);
    assert.equal(text.replace(tags[0], "![logo](img/logo.png)"), "typed " + DOC + "tail");
  } finally {
    await app.stop();
  }
});

test("task boxes toggle their markers, tables draw, and the toolbar's Bold wraps the selection", async () => {
  const { app } = await openDoc();
  try {
    const d = app.driver;
    await withView(app, "(view) => { view.focus(); view.dispatch({ selection: { anchor: 0 } }); }");
    // the boxes come with the parse, which may finish after the text is shown
    const boxes = await app.waitFor(async () => {
      const b = await d.findElements(By.css("input.cm-md-task-checkbox"));
      return b.length >= 2 ? b : null;
    }, "the task boxes");
    assert.equal(boxes.length, 2);
    await boxes[0].click();
    await app.waitFor(async () => (await editorText(app)).includes("- [x] open task"), "the open task checked");
    const box = (await d.findElements(By.css("input.cm-md-task-checkbox")))[1];
    await box.click();
    await app.waitFor(async () => (await editorText(app)).includes("- [ ] done task"), "the done task unchecked");

    const cells = await d.executeScript(
      `return [...document.querySelectorAll('table.cm-md-table th, table.cm-md-table td')].map((c) => [c.textContent, c.style.textAlign]);`,
    );
    assert.deepEqual(cells, [["name", "left"], ["size", "right"], ["one", "left"], ["1", "right"]]);

    // a column drag keeps its width through a redraw
    const grip = await d.findElement(By.css(".cm-md-col-resize"));
    const before = await d.executeScript(`return document.querySelector('table.cm-md-table th').getBoundingClientRect().width;`);
    await d.actions().move({ origin: grip }).press().move({ origin: Origin.POINTER, x: 120, y: 0 }).release().perform();
    await withView(app, "(view) => view.dispatch({ changes: { from: view.state.doc.length, insert: 'x' } })");
    const after = await app.waitFor(async () => {
      const w = await d.executeScript(`const th = document.querySelector('table.cm-md-table th'); return th ? th.getBoundingClientRect().width : 0;`);
      return Math.abs(w - (before + 120)) <= 2 ? w : null;
    }, "the wider column");
    assert.ok(after > before);

    const from = DOC.indexOf("words");
    await withView(app, `(view) => view.dispatch({ selection: { anchor: ${from}, head: ${from + 5} } })`);
    await (await d.findElement(By.css('.zorvane-toolbar button[aria-label="Bold"]'))).click();
    await app.waitFor(async () => (await editorText(app)).includes("Some **words** to format"), "bold words");
    const sel = await withView(app, "(view) => view.state.doc.sliceString(view.state.selection.main.from, view.state.selection.main.to)");
    assert.equal(sel, "words");

    // preview: every box disabled, no formatting buttons, and the source read-only
    await (await d.findElement(By.css('.zorvane-toolbar button[aria-label="Preview (read-only, fully rendered)"]'))).click();
    await app.waitFor(
      () => d.executeScript(`return !document.querySelector('.zorvane-toolbar button[aria-label="Bold"]');`),
      "the preview toolbar",
    );
    const disabled = await d.executeScript(`return [...document.querySelectorAll('input.cm-md-task-checkbox')].map((b) => b.disabled);`);
    assert.deepEqual(disabled, [true, true]);
    assert.equal(await d.executeScript(`return document.querySelectorAll('.zorvane-resize-handle').length;`), 0);
    const textBefore = await editorText(app);
    await (await d.findElements(By.css("input.cm-md-task-checkbox")))[0].click().catch(() => {});
    assert.equal(await editorText(app), textBefore);
  } finally {
    await app.stop();
  }
});

test("remote images load without cookies, referrer or credentials; local files load only as images", async () => {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push({ url: req.url, headers: req.headers });
    if (req.url.startsWith("/secret.png")) {
      res.writeHead(401, { "WWW-Authenticate": 'Basic realm="images"' });
      return res.end();
    }
    const headers = { "Content-Type": "image/png", "Cache-Control": "no-store" };
    if (req.url.startsWith("/set.png")) headers["Set-Cookie"] = "track=1; Path=/; Max-Age=3600";
    res.writeHead(200, headers);
    res.end(solidPng(20, 10, GREEN));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  let file = "";
  const app = await startApp({
    files: ["remote.md"],
    prepare: (dirs) => {
      file = path.join(dirs.home, "remote.md");
      writeFileSync(file, `![s](${base}/set.png)\n`);
      writeFileSync(path.join(dirs.home, "not-an-image.txt"), "secret text");
      writeFileSync(path.join(dirs.home, "looks.png"), "<html>not an image</html>");
    },
  });
  try {
    const loaded = (n) =>
      app.driver.executeScript(
        `const imgs = [...document.querySelectorAll('.zorvane-resizable-image img')];
         return imgs.length >= arguments[0] && imgs.every((i) => i.complete) ? imgs.map((i) => i.naturalWidth) : null;`,
        n,
      );
    assert.deepEqual(await app.waitFor(() => loaded(1), "the first remote image"), [20]);
    const add = (text) => withView(app, `(view) => view.dispatch({ changes: { from: view.state.doc.length, insert: ${JSON.stringify(text)} } })`);
    await add(`\n![n](${base}/next.png)\n`);
    assert.deepEqual(await app.waitFor(() => loaded(2), "the second remote image"), [20, 20]);
    await add(`\n![p](${base}/secret.png)\n`);
    await app.waitFor(() => requests.some((r) => r.url.startsWith("/secret.png")), "the protected image's request");
    // local files beside the document: an image name with other bytes, and a text file
    await add("\n![t](not-an-image.txt) ![l](looks.png)\n");
    const widths = await app.waitFor(() => loaded(5), "every image settled");
    assert.deepEqual(widths, [20, 20, 0, 0, 0]);
    await new Promise((r) => setTimeout(r, 500));
    for (const r of requests) {
      assert.equal(r.headers.cookie, undefined, `${r.url} carried a cookie`);
      assert.equal(r.headers.authorization, undefined, `${r.url} carried credentials`);
      assert.equal(r.headers.referer, undefined, `${r.url} carried a referrer`);
    }
    assert.equal(requests.filter((r) => r.url.startsWith("/secret.png")).length, 1);
    // the page still answers
    assert.ok((await editorText(app)).includes("secret.png"));
  } finally {
    await app.stop();
    server.close();
  }
});

test("formatting keys act in the focused Markdown editor only, and undo as one step each", async () => {
  const { app } = await openDoc();
  try {
    const d = app.driver;
    const from = DOC.indexOf("words");
    await withView(app, `(view) => { view.focus(); view.dispatch({ selection: { anchor: ${from}, head: ${from + 5} } }); }`);
    await pressChord(d, Key.CONTROL, "b");
    await app.waitFor(async () => (await editorText(app)).includes("Some **words** to"), "Ctrl+B");
    await pressChord(d, Key.CONTROL, Key.ALT, "1");
    await app.waitFor(async () => (await editorText(app)).includes("# Some **words** to"), "Ctrl+Alt+1");
    await pressChord(d, Key.CONTROL, "z");
    await pressChord(d, Key.CONTROL, "z");
    await app.waitFor(async () => (await editorText(app)) === DOC, "both undone");
    // in preview the key is not taken and changes nothing
    await pressChord(d, Key.CONTROL, Key.SHIFT, "p");
    await app.waitFor(
      () => d.executeScript(`return !!document.querySelector('.zorvane-toolbar button[aria-label="Exit Preview, back to editing"]');`),
      "preview",
    );
    await withView(app, `(view) => { view.focus(); view.dispatch({ selection: { anchor: ${from}, head: ${from + 5} } }); }`);
    await pressChord(d, Key.CONTROL, "b");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await editorText(app), DOC);
  } finally {
    await app.stop();
  }
});
