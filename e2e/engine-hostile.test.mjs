// The document commands through the real page and bridge, against hostile
// paths and files: a NUL inside a path, a named pipe, a device, a link whose
// file does not exist yet, and one window closing a file another still shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, lstatSync, readFileSync, readlinkSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";

async function refusal(app, cmd, args) {
  try {
    await app.invoke(cmd, args);
  } catch (e) {
    return e.value;
  }
  assert.fail(`${cmd} was expected to fail`);
}

test("a NUL inside a path argument is refused and names no file", async () => {
  const app = await startApp({ prepare: (dirs) => writeFileSync(path.join(dirs.home, "a.txt"), "a\n") });
  try {
    const home = app.dirs.home;
    const nul = path.join(home, "a.txt") + "\u0000/etc/passwd";
    const reason = "a path cannot contain a NUL character";
    assert.equal(await refusal(app, "open_file", { path: nul }), `invalid args \`path\` for command \`open_file\`: ${reason}`);
    assert.equal(
      await refusal(app, "save_file", { path: path.join(home, "nul.txt") + "\u0000.evil", content: "x" }),
      `invalid args \`path\` for command \`save_file\`: ${reason}`,
    );
    assert.equal(existsSync(path.join(home, "nul.txt")), false);
    assert.equal(
      await refusal(app, "read_document", { path: nul }),
      `invalid args \`path\` for command \`read_document\`: ${reason}`,
    );
  } finally {
    await app.stop();
  }
});

test("a named pipe and a device read as empty at once and are never replaced by a save", async () => {
  const app = await startApp();
  try {
    const fifo = path.join(app.dirs.home, "pipe");
    execFileSync("mkfifo", [fifo]);
    for (const p of [fifo, "/dev/zero"]) {
      const r = await app.invoke("read_document", { path: p });
      assert.equal(r.text, "");
      assert.equal(r.sizeBytes, 0);
    }
    const refused = await refusal(app, "save_file", { path: fifo, content: "text" });
    assert.match(refused, /^Cannot save: .*pipe is not a regular file/);
    assert.ok(lstatSync(fifo).isFIFO());
  } finally {
    await app.stop();
  }
});

test("a save through a dangling link creates the file it names and keeps the link", async () => {
  const app = await startApp();
  try {
    const link = path.join(app.dirs.home, "link.txt");
    symlinkSync("made-by-save.txt", link);
    await app.invoke("save_file", { path: link, content: "through the link\n" });
    assert.ok(lstatSync(link).isSymbolicLink());
    assert.equal(readlinkSync(link), "made-by-save.txt");
    assert.equal(readFileSync(path.join(app.dirs.home, "made-by-save.txt"), "utf8"), "through the link\n");
  } finally {
    await app.stop();
  }
});

test("one window releasing a file does not break another window's save of it", async () => {
  const app = await startApp({
    prepare: (dirs) => {
      let text = "";
      for (let i = 0; i < 5000; i++) text += `line ${i}\n`;
      writeFileSync(path.join(dirs.home, "shared.log"), text);
    },
  });
  try {
    const file = path.join(app.dirs.home, "shared.log");
    const mainHandle = await app.driver.getWindowHandle();
    await app.invoke("open_file", { path: file });
    await app.invoke("open_new_window", {});
    const second = await app.waitFor(
      async () => (await app.driver.getAllWindowHandles()).find((h) => h !== mainHandle),
      "the second window",
    );
    await app.driver.switchTo().window(second);
    await app.waitFor(() => app.driver.executeScript("return !!window.__zorvane;"), "the second page");
    const range = await app.invoke("get_line_range", { path: file, startLine: 0, endLine: 3 });
    assert.deepEqual(range.lines, ["line 0", "line 1", "line 2"]);
    await app.driver.switchTo().window(mainHandle);
    await app.invoke("release_document", { path: file });
    await app.driver.switchTo().window(second);
    const saved = await app.invoke("save_file", {
      path: file,
      content: "LINE 1",
      window: { startLine: 1, endLine: 2, expectedLines: ["line 1"] },
    });
    assert.ok(saved.window);
    assert.equal(readFileSync(file, "utf8").split("\n")[1], "LINE 1");
    assert.equal(statSync(file).size, readFileSync(file).length);
  } finally {
    await app.stop();
  }
});
