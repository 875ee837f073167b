// Updates and default apps end to end: a local HTTPS server with a test CA and
// a minisign key made here, the real page's update notice, a restart that the
// unsaved-changes question cancels, an install that replaces a copy of the
// program and starts the new one, a tampered package refused, and the Files
// tab making the program the default for Markdown.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { startApp } from "./lib/app.mjs";
import { menuAction } from "./lib/page.mjs";
import { clickButton, focusEditor, pageState, pressKeys, waitForPage } from "./page-support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const tools = path.join(here, "..", "tests", "update");
let dir;
let server;
let base;

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), "zorvane-update-e2e-"));
  execFileSync(path.join(tools, "make_test_pki.sh"), [dir]);
  server = spawn("node", [path.join(tools, "https_server.mjs"), path.join(dir, "server.pem"), path.join(dir, "server.key"), path.join(dir, "routes.json")], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const port = await new Promise((resolve) => readline.createInterface({ input: server.stdout }).once("line", resolve));
  base = `https://127.0.0.1:${port}`;
});
after(() => {
  server?.kill();
  rmSync(dir, { recursive: true, force: true });
});

function sign(file, version) {
  execFileSync("minisign", ["-S", "-s", path.join(dir, "update.key"), "-m", file, "-x", file + ".minisig", "-t", `version:${version}`], { stdio: "ignore" });
  return readFileSync(file + ".minisig").toString("base64");
}

function serve(version, pkgFile, signature) {
  const manifest = path.join(dir, "manifest.json");
  writeFileSync(manifest, JSON.stringify({ version, notes: "Faster.", platforms: { "linux-x86_64": { url: `${base}/pkg`, signature } } }));
  writeFileSync(path.join(dir, "routes.json"), JSON.stringify({ "/manifest": { file: manifest }, "/pkg": { file: pkgFile } }));
}

function updateEnv() {
  const pub = readFileSync(path.join(dir, "update.pub"), "utf8").split("\n")[1];
  return { ZORVANE_UPDATE_ENDPOINT: `${base}/manifest`, ZORVANE_UPDATE_PUBKEY: pub, ZORVANE_UPDATE_CA_FILE: path.join(dir, "ca.pem") };
}

const notice = (app) =>
  app.driver.executeScript("return document.querySelector('.zorvane-toast-update .zorvane-toast-message')?.textContent ?? null;");
const toastTexts = (app) =>
  app.driver.executeScript("return [...document.querySelectorAll('.zorvane-toast-message')].map((e) => e.textContent);");

test("check, download, a restart cancelled by the unsaved question, then the install replaces the program and the new one starts", async () => {
  const bin = path.join(dir, "bin");
  mkdirSync(bin, { recursive: true });
  const copy = path.join(bin, "zorvane");
  copyFileSync(process.env.ZORVANE_BIN, copy);
  chmodSync(copy, 0o755);
  const marker = path.join(dir, "new-program-started");
  const pkg = path.join(dir, "package");
  writeFileSync(pkg, `#!/bin/sh\necho started > '${marker}'\n`);
  serve("0.2.0", pkg, sign(pkg, "0.2.0"));

  const original = process.env.ZORVANE_BIN;
  process.env.ZORVANE_BIN = copy;
  const app = await startApp({ env: updateEnv() });
  process.env.ZORVANE_BIN = original;
  try {
    await waitForPage(app, (st) => st.tabs.length === 1, "the empty window");
    await app.listen("update-restart-cancelled");
    await menuAction(app, "check-for-updates");
    await app.waitFor(async () => (await notice(app)) === "Zorvane 0.2.0 is available", "the update notice");

    await focusEditor(app);
    await pressKeys(app, "unsaved words");
    await clickButton(app, "Update and restart");
    await waitForPage(app, (s) => s.dialog !== null, "the unsaved-changes question");
    await clickButton(app, "Cancel");
    await app.waitFor(async () => (await app.events("update-restart-cancelled")).length === 1, "update-restart-cancelled");
    assert.deepEqual(await app.events("update-restart-cancelled"), [{ installed: false }]);
    await app.waitFor(async () => (await notice(app)) === "Zorvane 0.2.0 is available", "the notice again");
    assert.ok((await toastTexts(app)).includes("Restart cancelled. Choose Update and restart when you're ready."));
    assert.equal(readFileSync(copy).equals(readFileSync(original)), true, "nothing replaced yet");

    await clickButton(app, "Update and restart");
    await waitForPage(app, (s) => s.dialog !== null, "the question again");
    await clickButton(app, "Don\u2019t Save");
    await app.waitFor(() => existsSync(marker), "the new program to start", 600);
    assert.equal(readFileSync(copy, "utf8"), readFileSync(pkg, "utf8"));
    assert.equal(readFileSync(marker, "utf8"), "started\n");
  } finally {
    await app.stop();
  }
});

test("a tampered package is refused and nothing is stored or installed", async () => {
  const pkg = path.join(dir, "package-b");
  writeFileSync(pkg, "the real package\n");
  const signature = sign(pkg, "0.3.0");
  writeFileSync(pkg, "the real package, changed\n");
  serve("0.3.0", pkg, signature);
  const app = await startApp({ env: updateEnv() });
  try {
    await waitForPage(app, (st) => st.tabs.length === 1, "the empty window");
    const found = await app.invoke("update_check", { manual: true });
    assert.equal(found.status, "available");
    assert.equal(found.update.version, "0.3.0");
    await assert.rejects(app.invoke("update_download", { onEvent: "__CHANNEL__:4242" }), /The signature verification failed/);
    await assert.rejects(app.invoke("update_install_and_restart"), /The update hasn't been downloaded yet\./);

    // Through the page: the notice shows the refusal with Try again.
    await menuAction(app, "check-for-updates");
    await app.waitFor(async () => (await notice(app)) === "Zorvane 0.3.0 is available", "the update notice");
    await clickButton(app, "Update and restart");
    await app.waitFor(
      async () => (await notice(app)) === "Couldn't download Zorvane 0.3.0: The signature verification failed",
      "the refusal",
    );
    const state = await pageState(app);
    assert.equal(state.dialog, null);
  } finally {
    await app.stop();
  }
});

test("the Files tab lists the offered types and makes the program the default for Markdown", async () => {
  const app = await startApp();
  try {
    await waitForPage(app, (st) => st.tabs.length === 1, "the empty window");
    await menuAction(app, "settings");
    await app.waitFor(
      () => app.driver.executeScript("return [...document.querySelectorAll('[role=tab]')].some((b) => b.textContent === 'Files');"),
      "the settings dialog",
    );
    await clickButton(app, "Files");
    await app.waitFor(
      () => app.driver.executeScript("return document.querySelectorAll('.zorvane-settings-defaults tr').length === 5;"),
      "the five offered types",
    );
    const names = await app.driver.executeScript(
      "return [...document.querySelectorAll('.zorvane-settings-defaults th')].map((e) => e.textContent);",
    );
    assert.deepEqual(names, ["Plain Text .txt .text", "Markdown .md .markdown", "Log .log", "JSON .json .jsonc .json5", "CSV / TSV .csv .tsv"]);
    await app.driver.executeScript("document.querySelector('[aria-label=\"Make Zorvane the default for Markdown\"]').click();");
    await app.waitFor(
      () => app.driver.executeScript("return !!document.querySelector('[aria-label=\"Zorvane opens Markdown files\"]');"),
      "the Markdown row marked",
    );
    const list = readFileSync(path.join(app.env.XDG_CONFIG_HOME, "mimeapps.list"), "utf8");
    assert.match(list, /^text\/markdown=org\.zorvane\.app\.desktop;$/m);
    assert.match(list, /^text\/x-markdown=org\.zorvane\.app\.desktop;$/m);
    assert.doesNotMatch(list, /text\/plain/);
    const entry = readFileSync(path.join(app.env.XDG_DATA_HOME, "applications", "org.zorvane.app.desktop"), "utf8");
    assert.match(entry, /^MimeType=.*text\/markdown;/m);
  } finally {
    await app.stop();
  }
});
