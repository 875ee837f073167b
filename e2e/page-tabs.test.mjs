// The editor page end to end: launch paths become tabs, edits keep their undo
// history across tab switches, unsaved tabs are asked about, and open items
// that are not files are reported.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { pressChord } from "./lib/keys.mjs";
import { toastText } from "./lib/page.mjs";
import { clickTab, startWithFiles, tabTitles } from "./lib/tabs.mjs";

const editorText = (app) => app.driver.executeScript("return document.querySelector('.cm-content')?.innerText ?? null;");

test("launch files open as tabs in order, in place of the empty Untitled tab", async () => {
  const app = await startWithFiles({ "one.txt": "first file\n", "two.md": "# second\n" });
  try {
    const titles = await app.waitFor(async () => {
      const t = await tabTitles(app);
      return t.length === 2 && !(await app.driver.executeScript("return !!document.querySelector('.zorvane-doc-status');")) && t;
    }, "both tabs");
    assert.deepEqual(titles.map((t) => t.replace("*", "")), ["one.txt", "two.md"]);
    assert.equal(titles.filter((t) => t.endsWith("*")).length, 1);
  } finally {
    await app.stop();
  }
});

test("an edit keeps its undo history across a tab switch", async () => {
  const app = await startWithFiles({ "a.txt": "alpha\n", "b.txt": "beta\n" });
  try {
    await app.waitFor(async () => (await tabTitles(app)).length === 2, "two tabs");
    await clickTab(app, "a.txt");
    await app.waitFor(async () => (await editorText(app))?.startsWith("alpha"), "a.txt shown");
    await app.driver.findElement(By.css(".cm-content")).click();
    await pressChord(app.driver, Key.CONTROL, Key.HOME);
    await app.driver.actions().sendKeys("EDIT ").perform();
    await app.waitFor(async () => (await editorText(app)).startsWith("EDIT alpha"), "the edit");
    assert.equal(await app.driver.executeScript("return document.querySelectorAll('.zorvane-tab-dirty').length;"), 1);

    await clickTab(app, "b.txt");
    await app.waitFor(async () => (await editorText(app))?.startsWith("beta"), "b.txt shown");
    await clickTab(app, "a.txt");
    await app.waitFor(async () => (await editorText(app)).startsWith("EDIT alpha"), "a.txt back with its edit");

    await app.driver.findElement(By.css(".cm-content")).click();
    for (let i = 0; i < 5 && (await editorText(app)).startsWith("EDIT"); i++) await pressChord(app.driver, Key.CONTROL, "z");
    assert.ok((await editorText(app)).startsWith("alpha"), "undo removed the edit made before the switch");
  } finally {
    await app.stop();
  }
});

test("closing an unsaved tab asks; Cancel keeps it, Don't Save closes it and reopen brings it back unsaved", async () => {
  const app = await startWithFiles({ "keep.txt": "keep\n", "other.txt": "other\n" });
  try {
    await app.waitFor(async () => (await tabTitles(app)).length === 2, "two tabs");
    await clickTab(app, "keep.txt");
    await app.waitFor(async () => (await editorText(app))?.startsWith("keep"), "keep.txt shown");
    await app.driver.findElement(By.css(".cm-content")).click();
    await app.driver.actions().sendKeys("changed ").perform();
    await app.waitFor(async () => (await editorText(app)).includes("changed"), "the edit");

    await app.driver.findElement(By.css(".zorvane-tab[data-active='true'] .zorvane-tab-close")).click();
    const title = await app.driver.findElement(By.css(".zorvane-modal-title")).getText();
    assert.equal(title, "Save changes to “keep.txt”?");
    await app.driver.findElement(By.xpath("//button[normalize-space()='Cancel']")).click();
    await app.waitFor(async () => !(await app.driver.executeScript("return !!document.querySelector('.zorvane-modal');")), "the dialog to go");
    assert.deepEqual((await tabTitles(app)).map((t) => t.replace("*", "")), ["keep.txt", "other.txt"]);

    await app.driver.findElement(By.css(".zorvane-tab[data-active='true'] .zorvane-tab-close")).click();
    await app.driver.findElement(By.xpath("//button[normalize-space()='Don’t Save']")).click();
    await app.waitFor(async () => (await tabTitles(app)).length === 1, "the tab to close");

    await pressChord(app.driver, Key.CONTROL, Key.SHIFT, "t");
    await app.waitFor(async () => (await tabTitles(app)).length === 2, "the tab to come back");
    assert.ok((await editorText(app)).includes("changed"), "its unsaved text came back");
    assert.equal(await app.driver.executeScript("return document.querySelectorAll('.zorvane-tab-dirty').length;"), 1);
  } finally {
    await app.stop();
  }
});

test("a folder and a missing path among the launch paths are reported, not opened", async () => {
  const app = await startApp({
    files: ["folder", "gone/missing.txt"],
    // "folder" exists as a folder; "gone" does not exist at all
    prepare: (d) => mkdirSync(path.join(d.home, "folder")),
  });
  try {
    const toasts = await app.waitFor(async () => {
      const t = await toastText(app);
      return t.includes("File not found:") && t.includes("opens files, not folders") && t;
    }, "both toasts");
    assert.match(toasts, /Zorvane opens files, not folders: folder is a folder\./);
    assert.match(toasts, /File not found: .*gone\/missing\.txt/);
    assert.deepEqual(await tabTitles(app), ["Untitled*"]);
  } finally {
    await app.stop();
  }
});
