// Back-end highlighting end to end: a Rust file too large to load whole shows
// a window of lines coloured by the back end; typing and scrolling colour the
// new text; a reply in flight when the tab changes is dropped; the commands'
// replies as the page receives them.
import assert from "node:assert/strict";
import { closeSync, openSync, writeSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";
import { activeTab, clickTab } from "./lib/tabs.mjs";
import { focusEditor, pageState, pressKeys, waitForPage, withView } from "./page-support.mjs";

const MB = 1 << 20;

/** A file of numbered lines of code, a little over `bytes` (past the full-load limit). */
function makeCodeFile(file, bytes, line) {
  const perBlock = 1 << 14;
  const fd = openSync(file, "w");
  try {
    for (let written = 0, n = 0; written < bytes; ) {
      let s = "";
      for (let j = 0; j < perBlock; j++, n++) s += line(n);
      written += writeSync(fd, s);
    }
  } finally {
    closeSync(fd);
  }
}

const rustLine = (n) => `fn f${String(n).padStart(9, "0")}() -> u32 { let v = "s"; 7 } // line ${n}\n`;
const goLine = (n) => `func g${String(n).padStart(9, "0")}() int { return 7 } // line ${n}\n`;

/** Marks of the back end in the shown editor: [class, text] of each mark element. */
const tsMarks = (app) =>
  app.driver.executeScript(`
    return [...document.querySelectorAll('.cm-content [class*="cm-ts-"]')]
      .map((e) => [[...e.classList].find((c) => c.startsWith('cm-ts-')), e.textContent]);`);

test("a large Rust file is coloured by the back end, and stays coloured as it changes", async (t) => {
  const app = await startApp({
    files: ["big.rs", "big.go"],
    prepare: (dirs) => {
      makeCodeFile(path.join(dirs.home, "big.rs"), 66 * MB, rustLine);
      makeCodeFile(path.join(dirs.home, "big.go"), 66 * MB, goLine);
    },
  });
  try {
    await waitForPage(app, (s) => s.tabs.length === 2, "both tabs");
    await clickTab(app, "big.rs");
    await waitForPage(app, (s) => activeTab(s)?.title === "big.rs" && s.first === rustLine(0).trimEnd(), "big.rs shown");

    await t.test("its window shows keyword marks", async () => {
      const marks = await app.waitFor(async () => {
        const m = await tsMarks(app);
        return m.some(([c, x]) => c === "cm-ts-keyword" && x === "fn") ? m : null;
      }, "keyword marks");
      assert.ok(marks.some(([c, x]) => c === "cm-ts-string" && x === '"s"'), "strings are marked");
      assert.ok(marks.some(([c, x]) => c === "cm-ts-comment" && x.startsWith("// line")), "comments are marked");
      assert.ok(marks.some(([c, x]) => c === "cm-ts-function" && x === "f000000000"), "functions are marked");
      // the colour comes from the palette
      const colour = await app.driver.executeScript(
        `return getComputedStyle(document.querySelector('.cm-ts-keyword')).color;`,
      );
      assert.notEqual(colour, "");
    });

    await t.test("a typed keyword is coloured", async () => {
      await withView(app, "(view) => view.dispatch({ selection: { anchor: 0 } })");
      await focusEditor(app);
      await pressKeys(app, "struct Qq;\n");
      await app
        .waitFor(async () => {
          const m = await tsMarks(app);
          return m.some(([c, x]) => c === "cm-ts-keyword" && x === "struct") && m.some(([c, x]) => c === "cm-ts-type" && x === "Qq");
        }, "the typed struct to be coloured")
        .catch(async (e) => {
          const s = await pageState(app);
          const m = await tsMarks(app);
          const firstFn = m.findIndex(([c, x]) => x === "fn");
          e.message += ` (first line ${JSON.stringify(s.first)}; its marks ${JSON.stringify(m.slice(0, firstFn + 1))})`;
          throw e;
        });
      // Marks after the edit still sit on their characters.
      const m = await tsMarks(app);
      assert.ok(m.some(([c, x]) => c === "cm-ts-function" && x === "f000000000"));
    });

    await t.test("lines brought in by scrolling are coloured", async () => {
      const before = await pageState(app);
      await withView(app, "(view) => { view.scrollDOM.scrollTop = view.scrollDOM.scrollHeight; }");
      const s = await waitForPage(app, (x) => x.lines >= before.lines + 1000, "a longer window after scrolling");
      // Show a line that was not loaded before, away from the window's edge so the window stays put.
      const target = before.lines + 400;
      await withView(
        app,
        `(view, n) => { view.scrollDOM.scrollTop = view.lineBlockAt(view.state.doc.line(n + 1).from).top; }`,
        target,
      );
      assert.ok(s.lines > target + 250);
      await app.waitFor(async () => {
        const m = await tsMarks(app);
        return m.some(([c, x]) => c === "cm-ts-comment" && x === `// line ${target - 1}`);
      }, `line ${target} to be coloured`);
    });

    await t.test("a reply in flight when the tab changes is dropped", async () => {
      // Edit, then show the Go file before the reply can arrive: Go is not served by
      // the bridge, so any back-end mark in its view came from the dropped reply.
      await app.driver.executeScript(`
        const view = document.querySelector('.cm-content').cmTile.view;
        view.dispatch({ changes: { from: 0, insert: "impl Qq {}\\n" } });
        [...document.querySelectorAll('.zorvane-tab')].find((t) => t.textContent.includes('big.go')).click();`);
      await waitForPage(app, (s) => activeTab(s)?.title === "big.go" && s.first.startsWith("func g"), "big.go shown");
      await new Promise((r) => setTimeout(r, 1500));
      assert.deepEqual(await tsMarks(app), []);
      // Back on the Rust tab, its marks are there and the typed impl is coloured.
      await clickTab(app, "big.rs");
      await waitForPage(app, (s) => activeTab(s)?.title === "big.rs", "big.rs shown again");
      await withView(app, "(view) => { view.scrollDOM.scrollTop = 0; }");
      await app.waitFor(async () => {
        const m = await tsMarks(app);
        return m.some(([c, x]) => c === "cm-ts-keyword" && x === "impl");
      }, "impl to be coloured after switching back");
    });
  } finally {
    await app.stop();
  }
});

test("the highlight commands as the page calls them", async () => {
  const app = await startApp({});
  try {
    const full = await app.invoke("get_syntax_highlights", { path: "/w/a.json", source: "[1]" });
    assert.deepEqual(full, {
      supported: true,
      language: "Json",
      tokens: [{ startByte: 1, endByte: 2, capture: "number" }],
      changedRange: null,
    });
    const go = await app.invoke("get_syntax_highlights", { path: "/w/a.go", source: "package main\n" });
    assert.equal(go.language, "Go");
    assert.ok(go.tokens.some((t) => t.capture === "keyword"));
    assert.deepEqual(await app.invoke("get_syntax_highlights", { path: "/w/a.kt", source: "fun main() {}" }), {
      supported: false,
      language: null,
      tokens: [],
      changedRange: null,
    });
    // Multi-byte text: offsets are UTF-8 bytes of the text as the page sent it.
    const s = await app.invoke("get_syntax_highlights", { path: "/w/a.rs", source: 'let é = "ü";' });
    assert.ok(s.tokens.some((t) => t.capture === "string" && t.startByte === 9 && t.endByte === 13), JSON.stringify(s));
    const edit = await app.invoke("apply_syntax_edit", {
      path: "/w/a.rs",
      newSource: 'let é = "üü";',
      edit: [12, 12, 14, 0, 12, 0, 12, 0, 14],
    });
    assert.equal(edit.language, null);
    assert.ok(edit.changedRange);
    await assert.rejects(
      app.invoke("apply_syntax_edit", { path: "/w/a.rs", newSource: "x", edit: [0, 900, 1, 0, 0, 0, 900, 0, 1] }),
      (e) => String(e.value).startsWith("invalid syntax edit: "),
    );
    await assert.rejects(
      app.invoke("apply_syntax_edit", { path: "/w/a.rs", newSource: "x", edit: [0, 0, 1, 0, 0, 0, 0, 0] }),
      (e) => String(e.value).includes("expected struct SyntaxEdit with 9 elements"),
    );
    assert.equal(await app.invoke("forget_syntax_state", { path: "/w/a.rs" }), null);
  } finally {
    await app.stop();
  }
});
