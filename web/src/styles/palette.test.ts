// The palette's rules: both themes set the same properties, and every
// property a stylesheet of the page uses is defined.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

const here = path.dirname(new URL(import.meta.url).pathname);
const palette = readFileSync(path.join(here, "palette.css"), "utf8");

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
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const n of readdirSync(dir)) {
        const p = path.join(dir, n);
        if (statSync(p).isDirectory()) walk(p);
        else if (p.endsWith(".css") || (/\.tsx?$/.test(p) && !p.includes(".test."))) files.push(p);
      }
    };
    walk(path.join(here, ".."));
    expect(files.some((f) => f.endsWith("markdown.css"))).toBe(true);
    // set at run time from the settings record
    const runtime = /^--editor-(font|font-size)-(code|plaintext|markdown)$|^--editor-zoom$/;
    const missing = new Set<string>();
    for (const f of files)
      for (const m of readFileSync(f, "utf8").matchAll(/var\((--[\w-]+)/g))
        if (!root.has(m[1]) && !runtime.test(m[1])) missing.add(`${m[1]} (${path.basename(f)})`);
    expect([...missing]).toEqual([]);
  });
});
