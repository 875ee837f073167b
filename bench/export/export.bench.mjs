// Export measurements through the real program (run by bench/suites/50-export.sh
// through e2e/run.mjs): a 1 MB Markdown document to HTML (against cmark-gfm's
// own command line on the same text), PDF and, for the part of it that fits
// one image, PNG. Each time is the page's call of export_document to its
// reply. Lines go to $ZV_BENCH_OUT.
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { startApp } from "../../e2e/lib/app.mjs";

const out = process.env.ZV_BENCH_OUT;
const line = (s) => (out ? appendFileSync(out, s + "\n") : console.log(s));

function markdownDocument(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const s = `## Section ${i}

Paragraph ${i} with **bold**, *emphasis*, ~~strikethrough~~, \`code\` and a footnote.[^n${i}] ${"Some running text that fills the line. ".repeat(6)}

| Key | Value | Note |
|-----|------:|------|
| a${i} | ${i * 3} | first row |
| b${i} | ${i * 7} | second row with more words in it |

- [x] done item ${i}
- [ ] open item ${i}

\`\`\`js
function f${i}(x) { return x * ${i} + "a line of code that is long enough to wrap somewhere on the page"; }
\`\`\`

[^n${i}]: Footnote ${i}.

`;
    parts.push(s);
    size += Buffer.byteLength(s);
  }
  return parts.join("");
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

test("export of a 1 MB Markdown document", async () => {
  const app = await startApp();
  try {
    const dir = path.join(app.dirs.home, "exports");
    mkdirSync(dir);
    const source = markdownDocument(1 << 20);
    const small = markdownDocument(12 << 10);
    const mdPath = path.join(dir, "doc.md");
    writeFileSync(mdPath, source);

    const timed = async (format, src, runs) => {
      const r = await app.runInPage(
        `const [src, format, outPath, runs] = arguments;
            const ms = [];
            for (let i = 0; i < runs; i++) {
              const t = performance.now();
              await window.__zorvane.invoke("export_document", { source: src, title: "doc.md", mode: "markdown", format, outPath, locale: "en-US", tableWidths: [] });
              ms.push(performance.now() - t);
            }
            return ms;
        `,
        src,
        format,
        path.join(dir, `out.${format}`),
        runs,
      ).catch((e) => {
        throw new Error(`${format}: ${e.message}`);
      });
      return median(r);
    };

    const html = await timed("html", source, 5);
    const ref = [];
    for (let i = 0; i < 5; i++) {
      const t = process.hrtime.bigint();
      execFileSync("cmark-gfm", ["-e", "table", "-e", "strikethrough", "-e", "tasklist", mdPath], { maxBuffer: 1 << 28 });
      ref.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
    const cli = median(ref);
    line(`bench export_html_1mb ${html.toFixed(1)} ms`);
    line(`bench cmark_gfm_cli_1mb ${cli.toFixed(1)} ms`);
    line(`ratio export_html_1mb ${(html / cli).toFixed(2)}`);

    const pdf = await timed("pdf", source, 2);
    line(`bench export_pdf_1mb ${pdf.toFixed(0)} ms`);
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [path.join(dir, "out.pdf")], { encoding: "utf8" }))[1]);
    line(`bench export_pdf_1mb_pages ${pages} pages`);

    // One image holds at most 16384 device pixels: the 12 KB head of the document.
    const png = await timed("png", small, 3);
    line(`bench export_png_12kb ${png.toFixed(0)} ms`);
    line(`ratio export_png_12kb_vs_html_1mb ${(png / html).toFixed(2)}`);
  } finally {
    await app.stop();
  }
});
