// The palette in the real web view: the stored theme at start and a theme
// chosen from the native menu (a `menu-action` event) colour the page, and
// the check marks are told.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";
import { menuAction } from "./lib/page.mjs";
import { waitForPage } from "./page-support.mjs";

const colours = (app) =>
  app.driver.executeScript(
    `const cs = (el) => getComputedStyle(el);
     const probe = document.createElement('div');
     probe.style.color = 'var(--syntax-keyword)';
     probe.style.backgroundColor = 'var(--color-card)';
     document.body.appendChild(probe);
     const out = {
       attr: document.documentElement.getAttribute('data-theme'),
       scheme: cs(document.documentElement).colorScheme,
       keyword: cs(probe).color,
       card: cs(probe).backgroundColor,
       editor: cs(document.querySelector('.cm-editor') ?? document.body).color,
     };
     probe.remove();
     return JSON.stringify(out);`,
  ).then(JSON.parse);

const DARK = { keyword: "rgb(192, 132, 252)", card: "rgb(27, 35, 54)" };
const LIGHT = { keyword: "rgb(147, 51, 234)", card: "rgb(255, 255, 255)" };

test("the stored dark theme, then Light and Dark from the menu, colour the page", async () => {
  const app = await startApp();
  try {
    await waitForPage(app, (s) => s.tabs.length === 1, "the empty window");
    let c = await colours(app);
    assert.equal(c.attr, "dark");
    assert.deepEqual({ keyword: c.keyword, card: c.card }, DARK);
    const darkText = c.editor;

    await menuAction(app, "set-theme-light");
    c = await app.waitFor(async () => {
      const x = await colours(app);
      return x.attr === "light" && x;
    }, "the light theme");
    assert.deepEqual({ keyword: c.keyword, card: c.card }, LIGHT);
    assert.notEqual(c.editor, darkText, "the editor's text colour follows the theme");
    assert.equal(await app.driver.executeScript("return localStorage.getItem('zorvane-theme');"), "light");

    await menuAction(app, "set-theme-dark");
    c = await app.waitFor(async () => {
      const x = await colours(app);
      return x.attr === "dark" && x;
    }, "the dark theme again");
    assert.deepEqual({ keyword: c.keyword, card: c.card }, DARK);
    assert.equal(c.editor, darkText);

    // System: no attribute, and the palette of the scheme the system prefers
    await menuAction(app, "set-theme-system");
    c = await app.waitFor(async () => {
      const x = await colours(app);
      return x.attr === null && x;
    }, "the system theme");
    const prefersDark = await app.driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches;");
    assert.deepEqual({ keyword: c.keyword, card: c.card }, prefersDark ? DARK : LIGHT);
  } finally {
    await app.stop();
  }
});
