// The editor page's tabs in end-to-end tests.
//
//   startWithFiles(files, options)  startApp with launch files written into the home
//                                   folder first (files: name → text, launched in the
//                                   object's key order); other options as startApp's,
//                                   options.prepare running after the writes
//   tabTitles(app)                  the titles in order, the active one ending in "*"
//   activeTab(state)                the active tab of a pageState (page-support.mjs),
//                                   undefined when none is
//   clickTab(app, title)            clicks the tab whose title is exactly title
//   waitForDegradedTab(app)         waits until a large file's tab (a window of its
//                                   lines) shows its first lines
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startApp } from "./app.mjs";

export function startWithFiles(files, options = {}) {
  return startApp({
    ...options,
    files: Object.keys(files),
    prepare: async (dirs) => {
      for (const [name, text] of Object.entries(files)) writeFileSync(path.join(dirs.home, name), text);
      await options.prepare?.(dirs);
    },
  });
}

export function tabTitles(app) {
  return app.driver.executeScript(
    "return [...document.querySelectorAll('.zorvane-tab')].map((t) => t.querySelector('.zorvane-tab-title').textContent + (t.dataset.active === 'true' ? '*' : ''));",
  );
}

export const activeTab = (state) => state.tabs.find((t) => t.active);

export async function clickTab(app, title) {
  const tab = await app.driver.executeScript(
    "return [...document.querySelectorAll('.zorvane-tab')].find((t) => t.querySelector('.zorvane-tab-title').textContent === arguments[0]) ?? null;",
    title,
  );
  if (!tab) throw new Error(`no tab ${title}`);
  await tab.click();
}

export function waitForDegradedTab(app) {
  return app.waitFor(
    () => app.driver.executeScript(`return !!document.querySelector('.zorvane-editor-pane[data-degraded="true"] .cm-line');`),
    "the degraded tab",
  );
}
