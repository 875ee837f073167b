// Export end to end: the real page's export_document through the bridge and
// the hidden export view, checked with the PDF tools; the menu action with
// the native save dialog answered from the keyboard; failures that leave
// nothing behind.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { test } from "node:test";
import { inflateSync } from "node:zlib";
import { By } from "selenium-webdriver";
import { startApp } from "./lib/app.mjs";
import { menuAction, toastText } from "./lib/page.mjs";
import { solidPng } from "./lib/png.mjs";
import { buildTool, runTool } from "./lib/tools.mjs";

const RICH = `# Quarterly notes

Some **bold**, *italic*, ~~struck~~ and \`inline code\` text, with a footnote.[^1]

## Figures

| Region | Result and a long description that wraps inside its narrow column |
|--------|------------------------------------------------------------------|
| North  | Grew steadily across the whole quarter |
| South  | Flat |

## Tasks

- [x] Write the report
- [ ] Send it out

## Code

\`\`\`js
const veryLongLine = "this line of code is far longer than the page is wide, so it must wrap instead of being cut off at the right edge ZZEND";
\`\`\`

> A quotation, set apart.

![local picture](PICTURE)

![remote picture](REMOTE/picture.png)

<script>document.body.innerHTML = "INJECTED"</script>
<img src="x" onerror="document.title='INJECTED'">

[^1]: The footnote text.
`;

// A 40 × 20 PNG, red.
const RED_PNG = solidPng(40, 20, [220, 30, 30]);

/** Width, height and the share of pixels that are not white, of an 8-bit RGB(A) PNG. */
function pngFacts(buf) {
  assert.deepEqual([...buf.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let at = 8, width = 0, height = 0, channels = 3;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString("latin1", at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8, "8-bit samples");
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") idat.push(data);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  let prev = Buffer.alloc(stride), inked = 0, red = 0;
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = f === 1 ? a : f === 2 ? b : f === 3 ? (a + b) >> 1 : f === 4 ? (pa <= pb && pa <= pc ? a : pb <= pc ? b : c) : 0;
      line[i] = (line[i] + pred) & 255;
    }
    for (let x = 0; x < width; x++) {
      const [r, g, bl] = line.subarray(x * channels, x * channels + 3);
      if (r < 200 || g < 200 || bl < 200) inked++;
      if (r > 180 && g < 80 && bl < 80) red++;
    }
    prev = line;
  }
  return { width, height, inked: inked / (width * height), red };
}

function pdfInfo(file) {
  const out = execFileSync("pdfinfo", [file], { encoding: "utf8" });
  const pages = Number(/Pages:\s+(\d+)/.exec(out)[1]);
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(out);
  return { pages, width: Number(w), height: Number(h) };
}
const pdfText = (file) => execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8", maxBuffer: 1 << 28 });

// The paper the back end picks: the system's locale for paper, else the page's.
function expectedPaper(pageLocale) {
  const letter = ["US", "CA", "MX", "PH", "CL", "CO", "VE", "CR", "GT", "PA", "SV", "DO", "PR", "BZ"];
  const region = (name) => {
    const segs = (name || "").split(/[.@]/)[0].split(/[-_]/).slice(1);
    const s = segs.find((x) => /^[A-Za-z]{2}$/.test(x));
    return s ? s.toUpperCase() : null;
  };
  const sys = process.env.LC_ALL || process.env.LC_PAPER || process.env.LANG || "";
  const r = region(sys) ?? region(pageLocale);
  return r && letter.includes(r) ? { width: 612, height: 792 } : { width: 595, height: 842 };
}

async function exportVia(app, args) {
  try {
    return { ok: true, value: await app.invoke("export_document", args) };
  } catch (e) {
    return { ok: false, value: e.value ?? String(e) };
  }
}

// The program's private folder for export pages and printed PDFs: nothing of
// an export stays there once it has answered.
function privateLeftovers(app) {
  const d = path.join(app.env.XDG_RUNTIME_DIR, `zorvane-export-${process.getuid()}`);
  assert.ok(existsSync(d), "the private folder is in the runtime folder");
  assert.equal(statSync(d).mode & 0o777, 0o700);
  return readdirSync(d).filter((f) => f.endsWith(".html") || f.endsWith(".pdf"));
}

test("a rich Markdown document exports to a page that stands alone, a typeset PDF and a whole-page PNG", async () => {
  const app = await startApp();
  try {
    const dir = path.join(app.dirs.home, "out");
    mkdirSync(dir);
    const picture = path.join(app.dirs.home, "picture.png");
    writeFileSync(picture, RED_PNG);
    // Remote loads never leave the export view: this server must see no request.
    const requests = [];
    const server = createServer((req, res) => {
      requests.push(req.url);
      res.writeHead(200, { "content-type": "image/png" });
      res.end(RED_PNG);
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    const remote = `http://127.0.0.1:${server.address().port}`;
    const source = RICH.replace("PICTURE", picture).replace("REMOTE", remote);
    const base = { source, title: "notes <draft> & co.md", mode: "markdown", codeFont: '"JetBrains Mono", monospace', locale: "en-US", tableWidths: [[1, 3]] };

    const html = await exportVia(app, { ...base, format: "html", outPath: path.join(dir, "notes.html") });
    assert.deepEqual(html, { ok: true, value: null });
    const page = readFileSync(path.join(dir, "notes.html"), "utf8");
    assert.match(page, /^<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">/);
    assert.match(page, /<title>notes &lt;draft&gt; &amp; co.md<\/title>/);
    assert.match(page, /<style>\n:root \{ --code-font: "JetBrains Mono", monospace, monospace; \}/);
    assert.match(page, /<table><colgroup class="zorvane-widths"><col style="width: 25.00%"><col style="width: 75.00%"><\/colgroup>/);
    for (const part of ["<h1>Quarterly notes</h1>", "<del>struck</del>", 'type="checkbox"', "footnote", "The footnote text.", "ZZEND"])
      assert.ok(page.includes(part), part);
    // Stands alone: no script, no event handler, no stylesheet or font from elsewhere.
    assert.doesNotMatch(page, /<script|onerror=|<link|@import|INJECTED/i);
    assert.deepEqual(page.match(/https?:[^"]*/g), [`${remote}/picture.png`], "only the picture the document names");
    assert.ok(page.includes("prefers-color-scheme: dark"));

    const pdf = path.join(dir, "notes.pdf");
    const printed = await exportVia(app, { ...base, format: "pdf", outPath: pdf });
    assert.deepEqual(printed, { ok: true, value: null });
    const info = pdfInfo(pdf);
    const paper = expectedPaper("en-US");
    assert.equal(Math.round(info.width), paper.width);
    assert.equal(Math.round(info.height), paper.height);
    assert.ok(info.pages >= 1 && info.pages <= 2, `${info.pages} pages`);
    const text = pdfText(pdf);
    for (const part of ["Quarterly notes", "Figures", "Grew steadily", "Write the report", "The footnote text.", "ZZEND", "A quotation"])
      assert.ok(text.includes(part), `${part} in the PDF text`);
    assert.ok(!text.includes("INJECTED"));
    // Pages for the eye, kept when asked to.
    if (process.env.ZORVANE_E2E_KEEP) execFileSync("pdftoppm", ["-png", "-r", "70", pdf, path.join(process.env.ZORVANE_E2E_KEEP, "export-pdf")]);

    const pngPath = path.join(dir, "notes.png");
    const shot = await exportVia(app, { ...base, format: "png", outPath: pngPath });
    assert.deepEqual(shot, { ok: true, value: null });
    const png = pngFacts(readFileSync(pngPath));
    assert.equal(png.width, 1600, "800 CSS pixels at scale 2");
    assert.ok(png.height > 1200 && png.height <= 16384, `height ${png.height}`);
    assert.ok(png.inked > 0.01 && png.inked < 0.6, `inked share ${png.inked}`);
    assert.ok(png.red > 40 * 20, "the local picture is in the image");
    if (process.env.ZORVANE_E2E_KEEP) writeFileSync(path.join(process.env.ZORVANE_E2E_KEEP, "export.png"), readFileSync(pngPath));

    server.close();
    assert.deepEqual(requests, [], "no remote request from the export view");
    assert.deepEqual(readdirSync(dir).sort(), ["notes.html", "notes.pdf", "notes.png"]);
    assert.deepEqual(privateLeftovers(app), []);
  } finally {
    await app.stop();
  }
});

test("a 1 MB code file prints as wrapped, escaped text over many pages; plain text stays text", async () => {
  const app = await startApp();
  try {
    const lines = [];
    for (let i = 0; lines.join("\n").length < 1 << 20; i++)
      lines.push(`fn line_${i}() -> &'static str { "<b>not bold</b> & a long literal that runs past the margin of any page ${i}" } // L${i}END`);
    const source = lines.join("\n") + "\n";
    const pdf = path.join(app.dirs.home, "code.pdf");
    const t0 = Date.now();
    const r = await exportVia(app, { source, title: "big.rs", mode: "code", format: "pdf", outPath: pdf, codeFont: null, locale: "de-DE" });
    assert.deepEqual(r, { ok: true, value: null });
    const took = Date.now() - t0;
    const info = pdfInfo(pdf);
    assert.ok(info.pages > 100, `${info.pages} pages`);
    const text = pdfText(pdf);
    assert.ok(text.includes("<b>not bold</b> & a long"), "escaped, not rendered");
    assert.ok(text.includes(`L${lines.length - 1}END`), "the last line is printed");
    assert.ok(text.includes("L0END"));
    console.log(`# 1 MB code file to PDF: ${took} ms, ${info.pages} pages`);

    const html = path.join(app.dirs.home, "code.html");
    assert.deepEqual(await exportVia(app, { source: "# not a heading\n<i>x</i>", title: "a.txt", mode: "plaintext", format: "html", outPath: html }), { ok: true, value: null });
    assert.match(readFileSync(html, "utf8"), /<body>\n<pre class="zorvane-plain"># not a heading\n&lt;i&gt;x&lt;\/i&gt;<\/pre>\n<\/body>/);
  } finally {
    await app.stop();
  }
});

test("an export into a read-only folder reports the error and leaves nothing; a bad format writes nothing", async () => {
  const app = await startApp();
  const ro = path.join(app.dirs.home, "locked");
  mkdirSync(ro);
  const asRoot = process.getuid() === 0;
  // Root writes through permission bits; the immutable flag stops it too.
  if (asRoot) execFileSync("chattr", ["+i", ro]);
  else chmodSync(ro, 0o555);
  try {
    for (const format of ["html", "pdf", "png"]) {
      const outPath = path.join(ro, `doc.${format}`);
      const r = await exportVia(app, { source: "# Hi\n", title: "doc.md", mode: "markdown", format, outPath });
      assert.equal(r.ok, false, format);
      assert.ok(r.value.startsWith(`couldn't write ${outPath}: `), r.value);
    }
    assert.deepEqual(readdirSync(ro), []);
    const bad = await exportVia(app, { source: "x", title: "x", mode: "markdown", format: "HTML", outPath: path.join(app.dirs.home, "x.html") });
    assert.deepEqual(bad, { ok: false, value: 'unknown export format "HTML"' });
    assert.ok(!existsSync(path.join(app.dirs.home, "x.html")));
    // A FIFO is never opened or replaced.
    const fifo = path.join(app.dirs.home, "pipe.html");
    execFileSync("mkfifo", [fifo]);
    const f = await exportVia(app, { source: "x", title: "x", mode: "markdown", format: "html", outPath: fifo });
    assert.deepEqual(f, { ok: false, value: `couldn't write ${fifo}: it is not a regular file` });
    assert.ok(statSync(fifo).isFIFO());
    // A page too tall for one image asks for PDF, and the old file stays.
    const keep = path.join(app.dirs.home, "keep.png");
    writeFileSync(keep, "old");
    const tall = await exportVia(app, { source: "line\n".repeat(12000), title: "t.txt", mode: "plaintext", format: "png", outPath: keep });
    assert.equal(tall.ok, false);
    assert.match(tall.value, /^the document is too long for a single image \(\d+ px tall; the limit is 16384 px\)\. Export it as PDF instead$/);
    assert.equal(readFileSync(keep, "utf8"), "old");
    assert.deepEqual(privateLeftovers(app), []);
  } finally {
    if (asRoot) execFileSync("chattr", ["-i", ro]);
    else chmodSync(ro, 0o755);
    await app.stop();
  }
});

test("File > Export As asks for a file under the proposed name, carries resized columns and never replaces the document", async () => {
  const app = await startApp({
    files: ["report.md"],
    prepare: (d) => writeFileSync(path.join(d.home, "report.md"), "# Report\n\nIntro line.\n\n| alpha | beta |\n|---|---|\n| 1 | 2 |\n\nDone.\n"),
  });
  try {
    const tool = buildTool(app.dirs.root, "answer_dialog", ["xtst", "x11"]);
    await app.waitFor(async () => (await app.driver.executeScript("return document.querySelector('.cm-content')?.innerText ?? '';")).includes("Report"), "the document");
    await menuAction(app, "export-pdf");
    // The dialog proposes report.pdf in its own folder (the program's working folder); Return takes it.
    assert.equal(await runTool(tool, ["Save File"]), 0);
    const out = path.join(app.dirs.home, "report.pdf");
    const toast = await app.waitFor(async () => {
      const t = await toastText(app);
      return t.includes("Export") ? t : null;
    }, "the export toast");
    assert.ok(toast.includes(`Exported to ${out}`), toast);
    assert.ok(pdfText(out).includes("Report"));

    // Columns resized in the editor reach the export as the table's widths.
    const grip = await app.waitFor(async () => (await app.driver.findElements(By.css(".cm-md-col-resize")))[0] ?? null, "the table widget");
    await app.driver.actions().move({ origin: grip }).press().move({ origin: grip, x: 160, y: 0 }).release().perform();
    await menuAction(app, "export-html");
    const wide = path.join(app.dirs.home, "wide.html");
    assert.equal(await runTool(tool, ["Save File", wide]), 0);
    await app.waitFor(async () => (await toastText(app)).includes(`Exported to ${wide}`), "the HTML export toast");
    const cols = /<table><colgroup class="zorvane-widths"><col style="width: ([\d.]+)%"><col style="width: ([\d.]+)%"><\/colgroup>/.exec(readFileSync(wide, "utf8"));
    assert.ok(cols, "the table carries the editor's widths");
    assert.ok(Number(cols[1]) > Number(cols[2]), `the first column was widened: ${cols[1]} / ${cols[2]}`);

    // The document itself is never replaced by its export: the page asks again.
    await menuAction(app, "export-html");
    assert.equal(await runTool(tool, ["Save File", path.join(app.dirs.home, "report.md")]), 0);
    // GTK asks before replacing an existing file; confirm, then the page refuses it.
    await runTool(tool, ["Save File", ""]);
    const refused = await app.waitFor(async () => {
      const t = await toastText(app);
      return t.includes("own export") ? t : null;
    }, "the refusal");
    assert.ok(refused.includes("Export failed: report.md can't be replaced by its own export. Choose another name."), refused);
    assert.equal(readFileSync(path.join(app.dirs.home, "report.md"), "utf8").startsWith("# Report"), true);
  } finally {
    await app.stop();
  }
});
