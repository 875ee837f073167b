// Typing in a 5 MB Markdown document with the live preview on, in the real
// program (run by bench/suites/55-markdown.sh through e2e/run.mjs), against
// the same text open as a plain-text tab in the same run. Lines go to
// $ZV_BENCH_OUT, not to the test output.
//   markdown_typing_latency_p50_5mb   key press → the next frame, cursor mid-document
//   markdown_update_ms_p50_5mb        one typed character's editor update (dispatch)
//   markdown_decorated_share_5mb      share of the text the inline pass covers (visible ranges)
//   markdown_preview_ready_mid_5mb    scrolled to the middle → the parser reached it and tables are drawn
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "../../e2e/lib/app.mjs";
import { focusEditor, pressKeys, withView } from "../../e2e/page-support.mjs";
import { ratio, report } from "./output.mjs";


/** About `bytes` of Markdown: headings, marks, lists, tasks, quotes, tables and code. */
function markdownText(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const s = [
      `## Section ${i}`,
      "",
      `Paragraph ${i} with **strong**, _emphasis_, ~~gone~~, \`code\` and a [link](https://example.com/${i}).`,
      "",
      `- item one of ${i}`,
      `- [ ] task of ${i}`,
      `- [x] done task of ${i}`,
      "",
      `> a quote in section ${i}`,
      "> that goes on",
      "",
      "| name | value | note |",
      "|:-----|------:|:----:|",
      `| a${i} | ${i} | x |`,
      `| b${i} | ${i * 2} | y |`,
      "",
      "```js",
      `const x${i} = ${i};`,
      "```",
      "",
      "---",
      "",
    ].join("\n");
    parts.push(s);
    size += s.length;
  }
  return parts.join("");
}

/** Opens a file the way a second launch hands one over (an `open-files`
 *  event), or waits for the launch file when `file` is null. */
async function open(app, file, mode) {
  if (file) {
    await app.driver.executeScript(
      "window.__zorvaneShell.event('open-files', JSON.stringify([{ kind: 'file', path: arguments[0] }]), true);",
      file,
    );
  }
  await app.waitFor(
    () =>
      app.driver.executeScript(
        `const pane = document.querySelector('.zorvane-editor-pane');
         const content = document.querySelector('.cm-content');
         const view = content && content.cmTile && content.cmTile.view;
         return pane && pane.dataset.mode === arguments[0] && view && view.state.doc.length > 4000000;`,
        mode,
      ),
    `the ${mode} tab`,
    1200,
  );
  // the cursor mid-document, at the end of a paragraph line
  await withView(
    app,
    `(view) => { const doc = view.state.doc; let n = Math.floor(doc.lines / 2);
                 while (!doc.line(n).text.startsWith('Paragraph')) n++;
                 view.dispatch({ selection: { anchor: doc.line(n).to }, scrollIntoView: true }); }`,
  );
  await new Promise((r) => setTimeout(r, 1500));
}

/** Key press → next frame, and the editor's own update time per typed character. */
async function measureTyping(app, n) {
  await focusEditor(app);
  await new Promise((r) => setTimeout(r, 500));
  await app.driver.executeScript(
    `const view = document.querySelector('.cm-content').cmTile.view;
     const T = (window.__typing = { latencies: [], updates: [] });
     const onKey = () => {
       const t0 = performance.now();
       requestAnimationFrame(() => T.latencies.push(performance.now() - t0));
     };
     window.addEventListener('keydown', onKey, true);
     const update = view.update.bind(view);
     view.update = (trs) => { const t0 = performance.now(); update(trs); if (trs.some((t) => t.docChanged)) T.updates.push(performance.now() - t0); };
     window.__typingOff = () => { window.removeEventListener('keydown', onKey, true); delete view.update; };`,
  );
  for (let i = 0; i < n; i++) await pressKeys(app, "abcdefghij"[i % 10]);
  const t = JSON.parse(await app.driver.executeScript("window.__typingOff(); return JSON.stringify(window.__typing);"));
  const p50 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  assert.ok(t.latencies.length > 0 && t.updates.length > 0, "key presses reached the editor");
  return { p50: p50(t.latencies), max: Math.max(...t.latencies), update: p50(t.updates) };
}

test("typing in a 5 MB Markdown document with the live preview, against the same text as plain text", async () => {
  let txt = "";
  const app = await startApp({
    files: ["big.md"],
    prepare: (dirs) => {
      const text = markdownText(5 * 1024 * 1024);
      txt = path.join(dirs.home, "big.txt");
      writeFileSync(path.join(dirs.home, "big.md"), text);
      writeFileSync(txt, text);
    },
  });
  try {
    await open(app, null, "markdown");
    const share = await withView(
      app,
      `(view) => view.visibleRanges.reduce((n, r) => n + r.to - r.from, 0) / view.state.doc.length`,
    );
    // the editor's parser works through the text in the background, a few
    // seconds of work per half minute; the preview mid-document waits for it
    const t0 = Date.now();
    await app.waitFor(
      () => app.driver.executeScript("return document.querySelectorAll('table.cm-md-table').length > 0;"),
      "tables drawn mid-document",
      2400,
    );
    report("markdown_preview_ready_mid_5mb", Date.now() - t0, "ms");
    const mdTyping = await measureTyping(app, 60);

    await open(app, txt, "plaintext");
    const txtTyping = await measureTyping(app, 60);

    report("markdown_typing_latency_p50_5mb", mdTyping.p50, "ms");
    report("markdown_typing_latency_max_5mb", mdTyping.max, "ms");
    report("plaintext_typing_latency_p50_5mb", txtTyping.p50, "ms");
    ratio("markdown_typing_latency_p50_5mb_vs_plaintext", mdTyping.p50, txtTyping.p50);
    report("markdown_update_ms_p50_5mb", mdTyping.update, "ms");
    report("plaintext_update_ms_p50_5mb", txtTyping.update, "ms");
    ratio("markdown_update_ms_p50_5mb_vs_plaintext", mdTyping.update, txtTyping.update);
    report("markdown_decorated_share_5mb", share * 100, "%");
  } finally {
    await app.stop();
  }
});
