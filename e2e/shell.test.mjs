// The window shell end to end: the page from the compiled-in store, the
// command bridge, launch and second-launch paths, local images, exit.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";
import { waitUntilStored } from "./lib/page.mjs";
import { buildTool, runTool } from "./lib/tools.mjs";

const PNG_1X1 = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

test("the page boots from the compiled-in asset store", async () => {
  const app = await startApp();
  try {
    const info = JSON.parse(
      await app.driver.executeScript(`return JSON.stringify({
        href: location.href,
        title: document.title,
        sheets: document.styleSheets.length,
        rendered: document.getElementById("root").childElementCount,
        label: window.__zorvane.currentLabel(),
      });`),
    );
    assert.equal(info.href, "zorvane://localhost/index.html");
    assert.equal(info.title, "Zorvane");
    assert.ok(info.sheets > 0, "the stylesheet loaded");
    assert.ok(info.rendered > 0, "the page rendered into #root");
    assert.equal(info.label, "main");
    // A file the store does not have is not served.
    const missing = await app.driver.executeAsyncScript(`const done = arguments[0];
      fetch("/assets/no-such-file.js").then((r) => done("status " + r.status), (e) => done("failed"));`);
    assert.notEqual(missing, "status 200");
  } finally {
    await app.stop();
  }
});

test("bridge round trips and refusals", async () => {
  const app = await startApp();
  try {
    assert.ok(Array.isArray(await app.invoke("take_pending_open_files")));
    const refusals = [
      ["no_such_command", "Command no_such_command not found"],
      ["Take_pending_open_files", "Command Take_pending_open_files not found"],
      ["plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"],
      ["plugin:fs|read_text_file", "Command plugin:fs|read_text_file not allowed by ACL"],
      ["plugin:nosuch|thing", "plugin nosuch not found"],
    ];
    for (const [cmd, text] of refusals) {
      await assert.rejects(app.invoke(cmd, { path: "/etc/passwd" }), (e) => e.value === text, cmd);
    }
    // Subscriptions are component calls the editor window may make.
    await app.listen("some-event", "any");
  } finally {
    await app.stop();
  }
});

test("a long argument goes in pieces and arrives whole, in the order of the page's calls", async () => {
  const app = await startApp();
  try {
    const r = await app.runInPage(`
          const inv = window.__zorvane.invoke;
          // Four pieces, with two-unit characters, escapes and multi-byte text at every phase of a boundary.
          const content = 'é\u{1F600}"\\\\\\nab'.repeat(400000);
          const replaced = await inv("replace_in_buffer", {
            content, query: "a", options: { isRegex: false, caseSensitive: true, wholeWord: false },
            replacement: "\u{1F600}", startAt: 0, replaceAll: true });
          const whole = replaced.content === content.replaceAll("a", "\u{1F600}") && replaced.replacedCount === 400000;
          // A full pass in pieces, then an edit called at once: the edit must find the full pass's tree.
          const source = "let a = 1;\\n".repeat(240000);
          const full = inv("get_syntax_highlights", { path: "/e2e/order.rs", source, startByte: 0, endByte: 100 });
          const edit = inv("apply_syntax_edit", { path: "/e2e/order.rs", newSource: " " + source, edit: [0, 0, 1, 0, 0, 0, 0, 0, 1] });
          const [f, e] = await Promise.all([full, edit]);
          await inv("forget_syntax_state", { path: "/e2e/order.rs" });
          return { whole, length: content.length, supported: f.supported, changed: e.changedRange, newLength: source.length + 1 };
        `);
    assert.ok(r.whole, "the text came back as sent, every character in place");
    assert.ok(r.supported);
    assert.ok(r.changed && r.changed.endByte < r.newLength, `an incremental edit, not a fresh parse: ${JSON.stringify(r.changed)}`);
  } finally {
    await app.stop();
  }
});

test("a long reply comes in pieces and arrives whole", async () => {
  // Multi-byte characters at every phase of the 1 MiB piece boundaries of the reply text.
  const text = "a\u00e9\u{1F600}bc\n".repeat(330000);
  const app = await startApp({ prepare: (dirs) => writeFileSync(path.join(dirs.home, "long.txt"), text) });
  try {
    const file = path.join(app.dirs.home, "long.txt");
    const r = await app.runInPage(`
          const doc = await window.__zorvane.invoke("read_document", { path: arguments[0] });
          const h = window.webkit.messageHandlers.zorvane;
          const gone = await h.postMessage({ cmd: "read_document", take: 999 });
          return { same: doc.text === arguments[1], length: doc.text.length, gone };
        `, file, text);
    assert.equal(r.length, text.length);
    assert.ok(r.same, "every character in place");
    assert.equal(r.gone, 'e"no reply waits under this number"');
  } finally {
    await app.stop();
  }
});

test("argument text in pieces is refused as the same text whole", async () => {
  const app = await startApp();
  try {
    const post = (messages) =>
      app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const h = window.webkit.messageHandlers.zorvane;
         (async () => { const out = []; for (const m of arguments[0]) out.push(await h.postMessage(m).catch((e) => "threw " + e)); return out; })()
           .then(done, (e) => done(["threw " + e]));`,
        messages,
      );
    const pieces = (cmd, text, upload) => {
      const cut = [...new Set([0, 3, 9, text.length].map((x) => Math.min(x, text.length)))];
      return cut.slice(1).map((end, i) => ({ cmd, args: text.slice(cut[i], end), upload, ...(end < text.length ? { more: true } : {}) }));
    };
    const cases = [
      ["open_file", '{"path":1,}'],
      ["open_file", '{"path":"/a","path":' + "[".repeat(50)],
      ["get_line_range", '{"path":"/nonexistent","startLine":-1,"endLine":1}'],
      ["search_file", '{"path":"/nonexistent","query":"x","options":{"isRegex":false,"isRegex":true}}'],
      ["get_syntax_highlights", '{"path":"/a.rs","source":"\\ud800"}'],
      ["no_such_command", '{"path":1,}'],
      ["no_such_command", "{}"],
    ];
    let upload = 100;
    for (const [cmd, text] of cases) {
      const [whole] = await post([{ cmd, args: text }]);
      const inPieces = await post(pieces(cmd, text, upload++));
      assert.deepEqual(inPieces.slice(0, -1), inPieces.slice(0, -1).map(() => "o"), cmd);
      assert.equal(inPieces.at(-1), whole, `${cmd} ${text}`);
      assert.ok(whole.startsWith("e"), whole);
    }
    // Pieces that name another command, or a bad number, are refused; the program goes on.
    const [first, other] = await post([
      { cmd: "open_file", args: '{"pa', upload: 7, more: true },
      { cmd: "release_document", args: 'th":"/a"}', upload: 7 },
    ]);
    assert.equal(first, "o");
    assert.equal(other, 'e"the pieces of an argument text name different commands"');
    for (const upload of [0, -1, 1.5, "7", 2 ** 32, null]) {
      const [bad] = await post([{ cmd: "open_file", args: "{}", upload }]);
      assert.equal(bad, 'e"a piece of an argument text without a valid upload number"', String(upload));
    }
    const [started, notText] = await post([
      { cmd: "open_file", args: '{"pa', upload: 8, more: true },
      { cmd: "open_file", args: { path: "/a" }, upload: 8 },
    ]);
    assert.equal(started, "o");
    assert.equal(notText, 'e"a piece of the arguments of command `open_file` that is not text"');
    for (const take of [0, 1, 1.5, "1", null, 2 ** 40]) {
      const [none] = await post([{ cmd: "read_document", take }]);
      assert.equal(none, 'e"no reply waits under this number"', String(take));
    }
    assert.ok(Array.isArray(await app.invoke("take_pending_open_files")), "the program still answers");
  } finally {
    await app.stop();
  }
});

test("raw byte bodies from the page arrive as bytes", async () => {
  const app = await startApp();
  try {
    // Calls the page's own invoke with a body built in the page.
    const call = (cmd, bodyJs) =>
      app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__zorvane.invoke(arguments[0], ${bodyJs}).then(
           (v) => done({ ok: true, v: JSON.stringify(v) }), (e) => done({ ok: false, e: String(e) }));`,
        cmd,
      );
    const bytesPayload = (cmd, key) =>
      `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} expected a value for key ${key} but the IPC call used a bytes payload`;
    for (const body of [
      "new Uint8Array([0, 1, 254, 255])",
      "new Uint8Array([0, 1, 254, 255]).buffer",
      "new DataView(new ArrayBuffer(3))",
      "new Uint8Array(0)",
      "new Uint8Array(8 << 20).fill(255)",
    ]) {
      // A command that takes keys refuses the body by its first key.
      assert.deepEqual(await call("open_file", body), { ok: false, e: bytesPayload("open_file", "path") }, body);
      assert.deepEqual(
        await call("get_line_range", body),
        { ok: false, e: bytesPayload("get_line_range", "path") },
        body,
      );
      assert.deepEqual(
        await call("plugin:event|listen", body),
        { ok: false, e: bytesPayload("plugin:event|listen", "event") },
        body,
      );
      // One with no keys of its own does not look at the body.
      assert.deepEqual(await call("take_pending_open_files", body), { ok: true, v: "[]" }, body);
    }
    // A body that is not Base64, posted past the page's bindings.
    const bad = await app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.zorvane.postMessage({ cmd: "open_file", body: "not base64!" }).then(done, (e) => done("threw " + e));`);
    assert.equal(bad, 'e"invalid args for command `open_file`: the byte body is not Base64 text"');
  } finally {
    await app.stop();
  }
});

test("deeply nested arguments are refused and the program lives on", async () => {
  const app = await startApp();
  try {
    const post = (cmd, argsJs) =>
      app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.zorvane.postMessage({ cmd: arguments[0], args: ${argsJs} })
           .then(done, (e) => done("threw " + e));`,
        cmd,
      );
    const deep = (key, n) => `'{"${key}":' + "[".repeat(${n}) + "]".repeat(${n}) + '}'`;
    const tooDeep = (cmd) => `e"invalid args for command \`${cmd}\`: nested more than 64 levels deep"`;
    const cases = [
      ["plugin:dialog|open", deep("options", 1e5), tooDeep("plugin:dialog|open")],
      ["plugin:dialog|save", deep("options", 1e6), tooDeep("plugin:dialog|save")],
      ["plugin:event|listen", deep("event", 1e5), tooDeep("plugin:event|listen")],
      // Shallow enough to be read: the type is checked before anything is copied.
      [
        "plugin:dialog|open",
        deep("options", 10),
        'e"invalid args `options` for command `plugin:dialog|open`: invalid type: sequence, expected struct DialogOptions"',
      ],
      [
        "plugin:dialog|open",
        `'{"options":{"filters":[{"extensions":' + "[".repeat(50) + "]".repeat(50) + '}]}}'`,
        'e"invalid args `options` for command `plugin:dialog|open`: invalid type: sequence, expected a string"',
      ],
      // The command table reads only the keys it takes.
      ["open_file", deep("path", 1e6), 'e"invalid args `path` for command `open_file`: invalid type: sequence, expected a string"'],
    ];
    for (const [cmd, argsJs, want] of cases) assert.equal(await post(cmd, argsJs), want, cmd);
    assert.ok(Array.isArray(await app.invoke("take_pending_open_files")), "the program still answers");
  } finally {
    await app.stop();
  }
});

test("errors quote a short prefix of a huge value", async () => {
  const app = await startApp();
  try {
    // The values are built in the page: 32 MB each.
    const reply = (js) =>
      app.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const big = "x".repeat(32e6);
        (${js}).then((r) => done(String(r)), (e) => done("E " + e));`);
    const cut = "x".repeat(64) + "\u2026";
    const cases = [
      [
        `window.__zorvane.invoke("get_line_range", { path: "/nonexistent", startLine: big, endLine: 1 })`,
        `E invalid args \`startLine\` for command \`get_line_range\`: invalid type: string "${cut}", expected u64`,
      ],
      [`window.__zorvane.invoke(big)`, `E Command ${cut} not found`],
      [`window.__zorvane.invoke("plugin:window|" + big)`, `E Command plugin:window|${"x".repeat(50)}\u2026 not allowed by ACL`],
      [
        `window.__zorvane.invoke("plugin:event|listen", { event: "e", handler: big })`,
        `E invalid args \`handler\` for command \`plugin:event|listen\`: invalid type: string "${cut}", expected u64`,
      ],
    ];
    for (const [js, want] of cases) assert.equal(await reply(js), want, js.slice(0, 60));
    // Arguments that are not JSON: the reader quotes the start of its last token.
    const unterminated = await reply(
      `window.webkit.messageHandlers.zorvane.postMessage({ cmd: "open_file", args: '{"path":"' + big })`,
    );
    assert.ok(unterminated.length < 400, unterminated.slice(0, 400));
    const message = JSON.parse(unterminated.slice(1));
    assert.ok(message.startsWith("invalid args for command `open_file`: parse error at line 1"), message);
    assert.ok(message.endsWith(`last read: '"${"x".repeat(63)}\u2026'`), message);
  } finally {
    await app.stop();
  }
});

test("a launch path reaches take_pending_open_files", async () => {
  const app = await startApp({
    files: ["notes.txt", "-x", ""],
    prepare: (dirs) => writeFileSync(path.join(dirs.home, "notes.txt"), "hello\n"),
  });
  try {
    const want = { kind: "file", path: path.join(app.dirs.home, "notes.txt") };
    const items = await app.invoke("take_pending_open_files");
    if (items.length > 0) {
      assert.deepEqual(items, [want]);
    } else {
      // The page took its items itself when it started: it shows the file.
      await app.waitFor(
        () => app.driver.executeScript("return document.body.innerText.includes('notes.txt');"),
        "the page to show notes.txt",
      );
    }
  } finally {
    await app.stop();
  }
});

test("a second launch with a path reaches the running window as open-files", async () => {
  const app = await startApp({ prepare: (dirs) => mkdirSync(path.join(dirs.home, "sub")) });
  try {
    await app.listen("open-files", "window");
    await app.invoke("take_pending_open_files"); // the window is ready for open items
    const code = await app.launchAgain(["later.txt"], { cwd: path.join(app.dirs.home, "sub") });
    assert.equal(code, 0, "the second launch hands over and ends with 0");
    const got = await app.waitFor(async () => {
      const ev = await app.events("open-files");
      return ev.length ? ev : null;
    }, "open-files");
    assert.equal(got.length, 1);
    assert.equal(got[0].length, 1);
    assert.equal(got[0][0].path, path.join(app.dirs.home, "sub", "later.txt"));
    assert.equal(got[0][0].kind, "newFile");
  } finally {
    await app.stop();
  }
});

test("local images load through the asset host; other files and page reads do not", async () => {
  const app = await startApp({
    prepare: (dirs) => {
      writeFileSync(path.join(dirs.home, "pic one.png"), PNG_1X1);
      writeFileSync(path.join(dirs.home, "secret.txt"), "secret");
      execFileSync("mkfifo", [path.join(dirs.home, "fifo.png")]);
    },
  });
  try {
    const load = (p) =>
      app.driver.executeAsyncScript(
        `const done = arguments[1];
         const img = new Image();
         img.onload = () => done("loaded " + img.naturalWidth);
         img.onerror = () => done("error");
         img.src = window.__zorvane.convertFileSrc(arguments[0]);`,
        p,
      );
    assert.equal(await load(path.join(app.dirs.home, "pic one.png")), "loaded 1");
    assert.equal(await load(path.join(app.dirs.home, "secret.txt")), "error");
    assert.equal(await load(path.join(app.dirs.home, "fifo.png")), "error");
    assert.equal(await load(path.join(app.dirs.home, "missing.png")), "error");
    // Page scripts cannot read the bytes of a local file.
    const read = await app.driver.executeAsyncScript(
      `const done = arguments[1];
       fetch(window.__zorvane.convertFileSrc(arguments[0])).then((r) => r.arrayBuffer())
         .then((b) => done("read " + b.byteLength), () => done("refused"));`,
      path.join(app.dirs.home, "pic one.png"),
    );
    assert.equal(read, "refused");
  } finally {
    await app.stop();
  }
});

test("closing the last window ends the program with code 0", async () => {
  const app = await startApp();
  try {
    await app.driver.executeScript(
      "setTimeout(() => window.__zorvane.windowBinding().then((m) => m.getCurrentWindow().destroy()), 50);",
    );
    assert.equal(await app.exitStatus(), 0);
  } finally {
    await app.stop();
  }
});

test("a close request goes to the page, and the close it lets through ends the program", async () => {
  const app = await startApp();
  try {
    // The page's close guard (nothing unsaved here) lets the window go.
    // Deferred, so that the script returns before its window goes.
    await app.driver.executeScript("setTimeout(() => window.__zorvane.invoke('plugin:window|close'), 50);");
    assert.equal(await app.exitStatus(), 0);
  } finally {
    await app.stop();
  }
});

test("an open dialog does not hold up the back end", async () => {
  const app = await startApp();
  try {
    await app.driver.executeScript(`window.__e2eDialog = "open";
      window.__zorvane.dialogBinding().then((d) => d.open({ multiple: false, directory: false }))
        .then((v) => { window.__e2eDialog = JSON.stringify(v); }, (e) => { window.__e2eDialog = "failed " + e; });`);
    // While the native dialog waits for the user, commands are still answered.
    assert.ok(Array.isArray(await app.invoke("take_pending_open_files")));
    assert.equal(await app.driver.executeScript("return window.__e2eDialog;"), "open");
  } finally {
    await app.stop();
  }
});

test("the page's local storage lasts from run to run", async () => {
  const first = await startApp();
  let dirs = first.dirs;
  try {
    await first.driver.executeScript("localStorage.setItem('zorvane-e2e-key', 'kept');");
    await waitUntilStored(first, "zorvane-e2e-key", "kept");
    await first.driver.executeScript(
      "setTimeout(() => window.__zorvane.windowBinding().then((m) => m.getCurrentWindow().destroy()), 50);",
    );
    assert.equal(await first.exitStatus(), 0);
  } finally {
    await first.stop({ keep: true });
  }
  const second = await startApp({ dirs });
  try {
    assert.equal(await second.driver.executeScript("return localStorage.getItem('zorvane-e2e-key');"), "kept");
  } finally {
    await second.stop();
  }
});

test("main opens at 1100 × 720 and the page area stays at least 480 × 320", async () => {
  const app = await startApp();
  try {
    const size = () => app.driver.executeScript("return JSON.stringify([innerWidth, innerHeight]);").then(JSON.parse);
    assert.deepEqual(await size(), [1100, 720]);
    await app.driver.manage().window().setRect({ width: 200, height: 150 });
    await app.waitFor(async () => (await size())[0] !== 1100, "the resize");
    const [w, h] = await size();
    assert.ok(w >= 480 && h >= 320, `page area ${w} × ${h}`);
  } finally {
    await app.stop();
  }
});

test("a second launch without paths opens a further window on the same page", async () => {
  const app = await startApp();
  try {
    const before = await app.driver.getAllWindowHandles();
    assert.equal(await app.launchAgain(["-x", ""]), 0);
    const handles = await app.waitFor(async () => {
      const h = await app.driver.getAllWindowHandles();
      return h.length === before.length + 1 ? h : null;
    }, "a second window");
    const added = handles.find((h) => !before.includes(h));
    await app.driver.switchTo().window(added);
    await app.waitFor(
      () => app.driver.executeScript("return !!window.__zorvane && document.readyState === 'complete';"),
      "the second page",
    );
    const info = JSON.parse(
      await app.driver.executeScript("return JSON.stringify([location.href, window.__zorvane.currentLabel()]);"),
    );
    assert.deepEqual(info, ["zorvane://localhost/index.html", "window-1"]);
  } finally {
    await app.stop();
  }
});

test("a file dropped from another program reaches the page as a drop; the page stays", async () => {
  const app = await startApp({ prepare: (dirs) => writeFileSync(path.join(dirs.home, "dropped.txt"), "dropped\n") });
  try {
    // the small X client that drags a file into the program
    const tool = buildTool(app.dirs.root, "drag_source", ["gtk+-3.0", "xtst", "x11"]);
    const r = await app.driver.executeAsyncScript(`const done = arguments[0];
      window.__e2eDrops = [];
      window.__zorvane.windowBinding()
        .then((m) => m.getCurrentWindow().onDragDropEvent((e) => window.__e2eDrops.push(e.payload)))
        .then(() => done(null), (e) => done(String(e)));`);
    assert.equal(r, null);
    const file = path.join(app.dirs.home, "dropped.txt");
    assert.equal(await runTool(tool, [file, "550", "360"]), 0);
    const drops = await app.waitFor(async () => {
      const d = JSON.parse(await app.driver.executeScript("return JSON.stringify(window.__e2eDrops);"));
      return d.some((e) => e.type === "drop") ? d : null;
    }, "the drop event");
    assert.equal(drops[0].type, "enter");
    const drop = drops.find((e) => e.type === "drop");
    assert.deepEqual(drop.paths, [file]);
    assert.equal(typeof drop.position.x, "number");
    assert.equal(await app.driver.executeScript("return location.href;"), "zorvane://localhost/index.html");
  } finally {
    await app.stop();
  }
});
