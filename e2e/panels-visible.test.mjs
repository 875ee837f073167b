// In a degraded (over 64 MiB) file, the line that go-to-line or the find
// panel takes the user to is in the visible part of the editor, with its line
// number, and stays there while the loaded window and the layout settle.
import assert from "node:assert/strict";
import { closeSync, openSync, writeSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { pressChord } from "./lib/keys.mjs";
import { waitForDegradedTab } from "./lib/tabs.mjs";
import { lineText, makeLineFile } from "./page-support.mjs";

const BYTES = 80 * 1024 * 1024;

/** Watches, frame by frame for `ms`, whether the editor line with this text
 *  and its line number are wholly inside the editor's visible area and not
 *  covered by anything; resolves with the samples once the line first shows
 *  (or with none). */
function watchLine(app, text, ms) {
  return app.driver
    .executeAsyncScript(
      `const [text, ms, done] = arguments;
       const samples = [];
       const t0 = performance.now();
       const inside = (el, x, y) => { const hit = document.elementFromPoint(x, y); return !!hit && (hit === el || el.contains(hit)); };
       const sample = () => {
         const view = document.querySelector('.cm-content')?.cmTile?.view;
         const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent === text);
         let ok = false;
         if (view && line) {
           const s = view.scrollDOM.getBoundingClientRect();
           const bottom = s.top + view.scrollDOM.clientHeight; // above a horizontal scroll bar
           const r = line.getBoundingClientRect();
           const gutter = view.lineBlockAt(view.posAtDOM(line));
           const num = [...document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')].find((g) => {
             const gr = g.getBoundingClientRect();
             return Math.abs(gr.top - r.top) < 2 && /^[0-9]+$/.test(g.textContent);
           });
           ok = !!gutter && r.top >= s.top - 0.5 && r.bottom <= bottom + 0.5 &&
                inside(line, r.left + 4, (r.top + r.bottom) / 2) &&
                !!num && inside(num, (num.getBoundingClientRect().left + num.getBoundingClientRect().right) / 2, (r.top + r.bottom) / 2);
         }
         if (ok || samples.length > 0) samples.push(ok);
         if (performance.now() - t0 < ms) requestAnimationFrame(sample);
         else done(JSON.stringify(samples));
       };
       requestAnimationFrame(sample);`,
      text,
      ms,
    )
    .then(JSON.parse);
}

async function degradedApp(lines) {
  const app = await startApp({
    files: ["big.log"],
    prepare: (dirs) => {
      lines.count = makeLineFile(path.join(dirs.home, "big.log"), BYTES);
    },
  });
  await waitForDegradedTab(app);
  return app;
}

test("go to the last line of a large file: the line is shown and stays in view", async () => {
  const lines = {};
  const app = await degradedApp(lines);
  try {
    const d = app.driver;
    // the whole file indexed, so the last line number is accepted
    await app.waitFor(
      () => d.executeScript("return !document.querySelector('.zorvane-goto') && true;"),
      "the page",
    );
    await pressChord(d, Key.CONTROL, "g");
    const field = await d.findElement(By.css(".zorvane-goto-input"));
    const watching = watchLine(app, lineText(lines.count - 1), 6000);
    await field.sendKeys(String(lines.count), Key.ENTER);
    const samples = await watching;
    assert.ok(samples.length > 0, "the last line was shown");
    assert.ok(samples.every(Boolean), `the last line left the view (${samples.filter((x) => !x).length} of ${samples.length} frames)`);
  } finally {
    await app.stop();
  }
});

/** A degraded file of long lines that wrap over several rows; line `needle`
 *  ends with "NEEDLEzz" in its last row. */
function wrappedFile(file, lines, needle) {
  const row = (i) =>
    (String(i).padStart(9, "0") + " " + "lorem ipsum dolor ".repeat(30)).slice(0, 380) + (i === needle ? "NEEDLEzz" : "........") + "abcdefghijk";
  const fd = openSync(file, "w");
  try {
    for (let first = 0; first < lines; first += 5000) {
      const block = [];
      for (let i = first; i < Math.min(lines, first + 5000); i++) block.push(row(i));
      writeSync(fd, block.join("\n") + "\n");
    }
  } finally {
    closeSync(fd);
  }
  return row(needle);
}

test("a find match far above, late in a wrapped line, is shown whole with its line number, below the find panel", async () => {
  const lines = 180_000;
  const needle = Math.floor(lines * 0.6);
  let needleText = "";
  const app = await startApp({
    files: ["wrapped.log"],
    prepare: (dirs) => {
      needleText = wrappedFile(path.join(dirs.home, "wrapped.log"), lines, needle);
    },
  });
  try {
    const d = app.driver;
    await waitForDegradedTab(app);
    // start at the end, so the match is far above what is shown
    await pressChord(d, Key.CONTROL, "g");
    await (await d.findElement(By.css(".zorvane-goto-input"))).sendKeys(String(lines), Key.ENTER);
    await app.waitFor(
      async () => (await d.executeScript("return document.querySelector('.cm-activeLineGutter')?.textContent;")) === String(lines),
      "the last line",
    );
    await pressChord(d, Key.CONTROL, "f");
    const find = await d.findElement(By.css("input[aria-label='Find']"));
    const watching = watchLine(app, needleText, 4000);
    await find.sendKeys("NEEDLEzz", Key.ENTER);
    const samples = await watching;
    assert.ok(samples.length > 0, "the match's line was shown whole");
    assert.ok(samples.every(Boolean), `the match's line left the view (${samples.filter((x) => !x).length} of ${samples.length} frames)`);
  } finally {
    await app.stop();
  }
});
