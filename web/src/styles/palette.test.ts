// The palette's rules: both themes set the same properties, and every
// property a stylesheet of the page uses is defined.
import { describe, expect, it } from "vitest";

// Node's own modules, untyped here: the page's type check knows only the browser.
interface Fs {
  readFileSync(path: string, encoding: "utf8"): string;
  readdirSync(path: string): string[];
  statSync(path: string): { isDirectory(): boolean };
}
const fs: Fs = await import(/* @vite-ignore */ "node:" + "fs");
const join = (...parts: string[]) => parts.join("/");
const here = new URL(".", import.meta.url).pathname.replace(/\/$/, "");
const palette = fs.readFileSync(join(here, "palette.css"), "utf8");

function pageSources(dir: string, out: Map<string, string> = new Map()): Map<string, string> {
  for (const n of fs.readdirSync(dir)) {
    const p = join(dir, n);
    if (fs.statSync(p).isDirectory()) pageSources(p, out);
    else if (/\.css$|\.tsx?$/.test(n) && !n.includes(".test.")) out.set(p, fs.readFileSync(p, "utf8"));
  }
  return out;
}

function block(selector: string): Map<string, string> {
  const at = palette.indexOf(selector + " {");
  expect(at, selector).toBeGreaterThanOrEqual(0);
  const body = palette.slice(at + selector.length + 2, palette.indexOf("}", at));
  const out = new Map<string, string>();
  for (const m of body.matchAll(/([-\w]+)\s*:\s*([^;]+);/g)) out.set(m[1], m[2].trim());
  return out;
}

const root = block(":root");
const dark = block(':root[data-theme="dark"]');
const light = block(':root[data-theme="light"]');
const systemDark = block(':root:not([data-theme="light"])');

describe("palette", () => {
  it("gives the dark rules the same properties, and the light rule takes back each", () => {
    expect([...systemDark]).toEqual([...dark]);
    expect([...light.keys()]).toEqual([...dark.keys()]);
    for (const [k, v] of light) expect(root.get(k), k).toBe(v);
  });

  it.each([
    ["--color-background", "#f8fafc", "#0f172a"],
    ["--color-card", "#ffffff", "#1b2336"],
    ["--color-on-accent", "#ffffff", "#0f172a"],
    ["--syntax-keyword", "#9333ea", "#c084fc"],
    ["--color-selection", "rgba(34, 197, 94, 0.28)", "rgba(34, 197, 94, 0.35)"],
    ["color-scheme", "light", "dark"],
  ])("%s is %s light and %s dark", (prop, l, d) => {
    expect(root.get(prop)).toBe(l);
    expect(dark.get(prop)).toBe(d);
  });

  it("defines every property the page's stylesheets use", () => {
    const sources = pageSources(join(here, ".."));
    const files = [...sources.keys()];
    expect(files.some((f) => f.endsWith("markdown.css"))).toBe(true);
    // set at run time from the settings record
    const runtime = /^--editor-(font|font-size)-(code|plaintext|markdown)$|^--editor-zoom$/;
    const missing = new Set<string>();
    for (const f of files)
      for (const m of sources.get(f)!.matchAll(/var\((--[\w-]+)/g))
        if (!root.has(m[1]) && !runtime.test(m[1])) missing.add(`${m[1]} (${f})`);
    expect([...missing]).toEqual([]);
  });
});
