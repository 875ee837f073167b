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

// The light and the dark value of a property written as light-dark(l, d).
function themed(value: string | undefined): [string, string] | null {
  const m = /^light-dark\((.*)\)$/.exec(value ?? "");
  if (!m) return null;
  let depth = 0;
  for (let i = 0; i < m[1].length; i++) {
    const c = m[1][i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) return [m[1].slice(0, i).trim(), m[1].slice(i + 1).trim()];
  }
  return null;
}

describe("palette", () => {
  it("lets the root follow the system's scheme and a chosen theme fix it", () => {
    expect(root.get("color-scheme")).toBe("light dark");
    expect([...light]).toEqual([["color-scheme", "light"]]);
    expect([...dark]).toEqual([["color-scheme", "dark"]]);
  });

  it.each([
    ["--color-background", "#f8fafc", "#0f172a"],
    ["--color-card", "#ffffff", "#1b2336"],
    ["--color-on-accent", "#ffffff", "#0f172a"],
    ["--syntax-keyword", "#9333ea", "#c084fc"],
    ["--color-selection", "rgba(34, 197, 94, 0.28)", "rgba(34, 197, 94, 0.35)"],
  ])("%s is %s light and %s dark", (prop, l, d) => {
    expect(themed(root.get(prop))).toEqual([l, d]);
  });

  it("writes every theme-dependent colour once, with both values", () => {
    for (const [k, v] of root)
      if (v.includes("light-dark")) expect(themed(v), k).not.toBeNull();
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
