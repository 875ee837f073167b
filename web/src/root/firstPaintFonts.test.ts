import { describe, expect, it } from "vitest";
import { loadFirstPaintFonts } from "./firstPaintFonts";

// Node's own module, untyped here: the page's type check knows only the browser.
const fs: { readFileSync(path: string, encoding: "utf8"): string } = await import(/* @vite-ignore */ "node:" + "fs");
const fontRules = fs.readFileSync(
  new URL("../../node_modules/@fontsource/jetbrains-mono/400.css", import.meta.url).pathname,
  "utf8",
);

type Made = { family: string; source: string; descriptors: FontFaceDescriptors };

function fakeFonts(load: () => Promise<unknown>) {
  const made: Made[] = [];
  const added: unknown[] = [];
  class Face {
    constructor(family: string, source: string, descriptors: FontFaceDescriptors) {
      made.push({ family, source, descriptors });
    }
    load = load;
  }
  return { made, added, fonts: { add: (f: unknown) => added.push(f) }, Face: Face as unknown as typeof FontFace };
}

// The stylesheet's own rule for the face, as the font package writes it.
function stylesheetRule(): Record<string, string> {
  const rule = fontRules
    .split("@font-face")
    .find((r: string) => r.includes("jetbrains-mono-latin-400-normal.woff2)"));
  if (!rule) throw new Error("the font package has no latin 400 rule");
  const get = (name: string) => new RegExp(`${name}:\\s*([^;]+);`).exec(rule)?.[1].trim() ?? "";
  return {
    family: get("font-family").replace(/'/g, ""),
    weight: get("font-weight"),
    style: get("font-style"),
    display: get("font-display"),
    unicodeRange: get("unicode-range"),
  };
}

describe("loadFirstPaintFonts", () => {
  it("adds and loads the very face the stylesheet declares, so that it stands in for that rule", async () => {
    const { made, added, fonts, Face } = fakeFonts(async () => undefined);
    await loadFirstPaintFonts(fonts, Face);
    expect(made).toHaveLength(1);
    expect(added).toHaveLength(1);
    const rule = stylesheetRule();
    const { family, source, descriptors } = made[0];
    expect(family).toBe(rule.family);
    expect(descriptors).toEqual({
      weight: rule.weight,
      style: rule.style,
      display: rule.display,
      unicodeRange: rule.unicodeRange,
    });
    expect(source).toMatch(/^url\(.*jetbrains-mono-latin-400-normal[^/]*\.woff2\) format\("woff2"\)$/);
  });

  it("never fails the page: a face that cannot load, or no font support at all, settles quietly", async () => {
    const { fonts, Face } = fakeFonts(() => Promise.reject(new Error("network")));
    await expect(loadFirstPaintFonts(fonts, Face)).resolves.toBeUndefined();
    await expect(loadFirstPaintFonts(undefined, undefined)).resolves.toBeUndefined();
  });
});
