import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  commitSettings,
  defaultSettings,
  effectiveBindings,
  fontStack,
  getSettings,
  initSettings,
  loadSettings,
  resetAllKeyBindings,
  setEditorFont,
  setKeyBinding,
  setLineLayout,
  setZoom,
  subscribeSettings,
  type PageSettings,
  type SettingsStorage,
} from "./store";
import { actionIds } from "../shortcuts/actions";

function storageOf(entries: Record<string, string>): SettingsStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(entries));
  return {
    data,
    getItem: (k) => (data.has(k) ? (data.get(k) as string) : null),
    setItem: (k, v) => void data.set(k, String(v)),
  };
}

const load = (key: string, text: string) => loadSettings(storageOf({ [key]: text }), "linux");

describe("loadSettings", () => {
  it("an empty storage, or none, gives every default", () => {
    for (const s of [storageOf({}), null]) {
      const r = loadSettings(s, "linux");
      expect(r).toEqual(defaultSettings);
      expect(effectiveBindings(r, "linux").get("save")).toEqual(["Ctrl+KeyS"]);
    }
  });

  it("a storage that throws gives every default", () => {
    const throwing = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } };
    expect(loadSettings(throwing, "linux")).toEqual(defaultSettings);
  });

  const J = JSON.stringify;
  const F = (fonts: unknown) => load("zorvane-editor-fonts", J(fonts)).fonts;
  const dflt = { family: "JetBrains Mono", size: 15 };

  // [what, key, stored text, field read back, expected]
  const cases: [string, string, string, (s: PageSettings) => unknown, unknown][] = [
    ["zoom in range", "zorvane-editor-zoom", "1.25", (s) => s.zoom, 1.25],
    ["zoom above the limit", "zorvane-editor-zoom", "7", (s) => s.zoom, 3],
    ["zoom below the limit", "zorvane-editor-zoom", "0.1", (s) => s.zoom, 0.5],
    ["zoom as a string", "zorvane-editor-zoom", J("1.5"), (s) => s.zoom, 1],
    ["zoom null", "zorvane-editor-zoom", "null", (s) => s.zoom, 1],
    ["zoom not JSON", "zorvane-editor-zoom", "1.5x", (s) => s.zoom, 1],
    ["zoom huge", "zorvane-editor-zoom", "1e999", (s) => s.zoom, 1],
    ["zoom empty text", "zorvane-editor-zoom", "", (s) => s.zoom, 1],
    ["auto update false", "zorvane-auto-update-check", "false", (s) => s.autoUpdateCheck, false],
    ["auto update as a string", "zorvane-auto-update-check", J("false"), (s) => s.autoUpdateCheck, true],
    ["auto update as 0", "zorvane-auto-update-check", "0", (s) => s.autoUpdateCheck, true],
    ["column 19.6 rounds up to the minimum", "zorvane-line-layout", J({ column: 19.6 }), (s) => s.rulerColumn, 20],
    ["column 250", "zorvane-line-layout", J({ column: 250 }), (s) => s.rulerColumn, 200],
    ["column 80.4", "zorvane-line-layout", J({ column: 80.4 }), (s) => s.rulerColumn, 80],
    ["column as a string", "zorvane-line-layout", J({ column: "80" }), (s) => s.rulerColumn, 60],
    ["wrap as a string", "zorvane-line-layout", J({ wrap: "no" }), (s) => s.wrapDefault, true],
    ["wrap false, ruler true", "zorvane-line-layout", J({ wrap: false, ruler: true }), (s) => [s.wrapDefault, s.rulerDefault], [false, true]],
    ["ruler as a number", "zorvane-line-layout", J({ ruler: 1 }), (s) => s.rulerDefault, false],
    ["line layout an array", "zorvane-line-layout", J([true, true, 90]), (s) => [s.wrapDefault, s.rulerDefault, s.rulerColumn], [true, false, 60]],
    ["line layout a number", "zorvane-line-layout", "5", (s) => s.rulerColumn, 60],
    ["fonts an array", "zorvane-editor-fonts", J([1, 2]), (s) => s.fonts, defaultSettings.fonts],
    ["fonts a string", "zorvane-editor-fonts", J("Fira Code"), (s) => s.fonts, defaultSettings.fonts],
    ["keybindings an array", "zorvane-keybindings", J([["save", []]]), (s) => s.keybindings, {}],
    ["keybindings a string", "zorvane-keybindings", J("save"), (s) => s.keybindings, {}],
    ["save without a shortcut", "zorvane-keybindings", J({ save: [] }), (s) => s.keybindings, { save: [] }],
    ["save as a string stays on defaults", "zorvane-keybindings", J({ save: "Ctrl+KeyS" }), (s) => s.keybindings, {}],
    ["unknown ids are ignored", "zorvane-keybindings", J({ "no-such": ["Ctrl+KeyJ"], __proto__: ["Ctrl+KeyJ"] }), (s) => s.keybindings, {}],
    [
      "bad members are dropped, the rest made canonical",
      "zorvane-keybindings",
      J({ save: ["Mod+KeyS", 5, "Hyper+KeyS", null, "Shift+Ctrl+KeyJ", ""] }),
      (s) => s.keybindings,
      { save: ["Ctrl+KeyS", "Ctrl+Shift+KeyJ"] },
    ],
  ];
  it.each(cases)("%s", (_what, key, text, read, expected) => {
    expect(read(load(key, text))).toEqual(expected);
  });

  it("fonts: each mode on its own, size clamped but not rounded", () => {
    expect(F({ code: { size: 100 } })).toEqual({ code: { family: "JetBrains Mono", size: 40 }, plaintext: dflt, markdown: dflt });
    expect(F({ plaintext: { family: "Fira Code", size: 15.5 } }).plaintext).toEqual({ family: "Fira Code", size: 15.5 });
    expect(F({ markdown: { family: 7, size: "big" } }).markdown).toEqual(dflt);
    expect(F({ code: { family: "", size: 2 } }).code).toEqual({ family: "", size: 8 });
    expect(F({ code: {}, plaintext: null, markdown: [] })).toEqual(defaultSettings.fonts);
  });

  it("a bad key leaves every other key as stored", () => {
    const r = loadSettings(
      storageOf({
        "zorvane-editor-zoom": "{{{",
        "zorvane-line-layout": JSON.stringify({ wrap: false, column: 100 }),
        "zorvane-keybindings": JSON.stringify({ find: ["Ctrl+KeyJ"] }),
        "zorvane-editor-fonts": "\u0000",
        "zorvane-auto-update-check": "false",
      }),
      "linux",
    );
    expect(r).toEqual({ ...defaultSettings, wrapDefault: false, rulerColumn: 100, keybindings: { find: ["Ctrl+KeyJ"] }, autoUpdateCheck: false });
  });

  it("overrides load per platform", () => {
    const s = storageOf({ "zorvane-keybindings": JSON.stringify({ save: ["Mod+KeyS", 5, "Foo+KeyS"] }) });
    expect(loadSettings(s, "windows").keybindings.save).toEqual(["Ctrl+KeyS"]);
    expect(loadSettings(s, "macos").keybindings.save).toEqual(["Meta+KeyS"]);
  });

  it("effective bindings: overrides win, every action present in table order", () => {
    const eff = effectiveBindings({ ...defaultSettings, keybindings: { save: [], find: ["Ctrl+KeyJ"] } }, "linux");
    expect([...eff.keys()]).toEqual([...actionIds]);
    expect(eff.get("save")).toEqual([]);
    expect(eff.get("find")).toEqual(["Ctrl+KeyJ"]);
    expect(eff.get("close-tab")).toEqual(["Ctrl+KeyW", "Ctrl+F4"]);
  });
});

describe("fontStack", () => {
  it.each([
    ["Fira Code", "code", '"Fira Code", ui-monospace, "SF Mono", Menlo, Consolas, monospace'],
    ["monospace", "plaintext", 'monospace, ui-monospace, "SF Mono", Menlo, Consolas, monospace'],
    ['  " "" ', "code", 'ui-monospace, "SF Mono", Menlo, Consolas, monospace'],
    ["", "markdown", "-apple-system, BlinkMacSystemFont, system-ui, sans-serif"],
    ['Evil", red; x: "\\', "markdown", '"Evil, red; x: ", -apple-system, BlinkMacSystemFont, system-ui, sans-serif'],
  ] as const)("%j in %s", (family, mode, stack) => {
    expect(fontStack(family, mode)).toBe(stack);
  });
});

describe("changes", () => {
  let storage: ReturnType<typeof storageOf>;
  beforeEach(() => {
    storage = storageOf({});
    vi.stubGlobal("localStorage", storage);
    commitSettings(defaultSettings);
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [0.4, 0.5],
    [1.26, 1.3],
    [1 + 0.1, 1.1],
    [1.1 + 0.1, 1.2],
    [3.04, 3],
    [9, 3],
  ])("setZoom(%s) stores %s", (value, stored) => {
    setZoom(value);
    expect(getSettings().zoom).toBe(stored);
    expect(storage.data.get("zorvane-editor-zoom")).toBe(String(stored));
  });

  it("zoom steps land on tenths all the way up and down", () => {
    for (let i = 0; i < 30; i++) setZoom(getSettings().zoom + 0.1);
    expect(getSettings().zoom).toBe(3);
    for (let i = 0; i < 3; i++) setZoom(getSettings().zoom - 0.1);
    expect(getSettings().zoom).toBe(2.7);
  });

  it("font size changes store whole numbers within limits; the family as given", () => {
    setEditorFont("code", { size: 15.5 });
    expect(getSettings().fonts.code.size).toBe(16);
    setEditorFont("code", { size: 99 });
    setEditorFont("markdown", { family: "" });
    expect(JSON.parse(storage.data.get("zorvane-editor-fonts") as string)).toEqual({
      code: { family: "JetBrains Mono", size: 40 },
      plaintext: { family: "JetBrains Mono", size: 15 },
      markdown: { family: "", size: 15 },
    });
  });

  it("line layout writes its three fields, column rounded and clamped", () => {
    setLineLayout({ rulerColumn: 250 });
    setLineLayout({ wrapDefault: false });
    expect(JSON.parse(storage.data.get("zorvane-line-layout") as string)).toEqual({ wrap: false, ruler: false, column: 200 });
  });

  it("key bindings: a list overrides, null goes back to the defaults, reset empties the map", () => {
    setKeyBinding("save", []);
    setKeyBinding("find", ["Ctrl+KeyJ"]);
    setKeyBinding("save", null);
    expect(JSON.parse(storage.data.get("zorvane-keybindings") as string)).toEqual({ find: ["Ctrl+KeyJ"] });
    resetAllKeyBindings();
    expect(storage.data.get("zorvane-keybindings")).toBe("{}");
    expect(getSettings().keybindings).toEqual({});
  });

  it("each change makes a new record and tells every listener; a failed write still applies", () => {
    const seen: PageSettings[] = [];
    const off = subscribeSettings(() => seen.push(getSettings()));
    const before = getSettings();
    vi.stubGlobal("localStorage", { getItem: () => null, setItem: () => { throw new Error("full"); } });
    setZoom(2);
    off();
    setZoom(1);
    expect(seen.length).toBe(1);
    expect(seen[0]).not.toBe(before);
    expect(seen[0].zoom).toBe(2);
  });
});

describe("storage events", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("reload on a settings key only", () => {
    const storage = storageOf({});
    vi.stubGlobal("localStorage", storage);
    commitSettings(defaultSettings);
    const target = new EventTarget();
    initSettings(target as unknown as Window);
    const fire = (key: string | null) => {
      const e = new Event("storage") as Event & { key: string | null };
      e.key = key;
      target.dispatchEvent(e);
    };
    storage.data.set("zorvane-editor-zoom", "2");
    fire(null);
    fire("zorvane-theme");
    expect(getSettings().zoom).toBe(1);
    fire("zorvane-line-layout");
    expect(getSettings().zoom).toBe(2);
  });
});
