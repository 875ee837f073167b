// What the page reports of its tabs to the back end (report_window_state), as
// the page really sends it through the bridge.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";
import { waitForPage, withView } from "./page-support.mjs";

const activeTab = (s) => s.tabs.find((t) => t.active);

/** Records the arguments of every report_window_state the page sends. */
async function recordReports(app) {
  await app.driver.executeScript(
    `const h = window.webkit.messageHandlers.zorvane;
     // held, or the wrapper is collected and the next lookup gets a fresh one without the hook
     window.__reportHandler = h;
     const post = h.postMessage;
     window.__reports = [];
     h.postMessage = function (m) {
       if (m && m.cmd === 'report_window_state') window.__reports.push(JSON.parse(m.args));
       return post.call(h, m);
     };`,
  );
}
const reports = (app) => app.driver.executeScript("return JSON.stringify(window.__reports);").then(JSON.parse);

test("opening a file stores the scroll position of the tab it leaves", async () => {
  const app = await startApp({
    files: ["long.txt"],
    prepare: (d) => {
      writeFileSync(path.join(d.home, "long.txt"), Array.from({ length: 3000 }, (_, i) => `line ${i}`).join("\n"));
      writeFileSync(path.join(d.home, "other.txt"), "other\n");
    },
  });
  try {
    await waitForPage(app, (s) => activeTab(s)?.title === "long.txt" && s.lines === 3000, "long.txt");
    await withView(app, "(view) => { view.scrollDOM.scrollTop = 4000; }");
    const scrolled = await app.waitFor(async () => {
      const top = await withView(app, "(view) => view.scrollDOM.scrollTop");
      return top > 3000 && top;
    }, "the scroll");
    await recordReports(app);
    await app.driver.executeScript(
      "window.__zorvaneShell.event('open-files', JSON.stringify([{ kind: 'file', path: arguments[0] }]), true);",
      path.join(app.dirs.home, "other.txt"),
    );
    await waitForPage(app, (s) => activeTab(s)?.title === "other.txt", "other.txt");
    const report = await app.waitFor(async () => (await reports(app)).find((r) => r.tabs.length === 2), "a report of both tabs");
    assert.equal(report.activeTabIndex, 1);
    assert.ok(Math.abs(report.tabs[0].scrollTop - scrolled) < 2, `left tab's scrollTop ${report.tabs[0].scrollTop}, scrolled to ${scrolled}`);
  } finally {
    await app.stop();
  }
});
