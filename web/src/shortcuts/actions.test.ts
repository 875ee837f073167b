import { describe, expect, it } from "vitest";
import { actionIds, defaultBindings, editorShortcuts, reservedShortcuts, ShortcutActions } from "./actions";
import { actionForBinding, bindingConflicts, menuAccelerators, shortcutKeyHandler, shortcutRecording } from "./dispatch";
import { hasRequiredModifier, type Platform } from "./bindings";

const platforms: Platform[] = ["macos", "windows", "linux"];

function defaultsMap(platform: Platform): Map<string, string[]> {
  return new Map(actionIds.map((id) => [id, defaultBindings(id, platform)]));
}

describe("the action table", () => {
  it("holds 51 actions with unique ids and the category counts", () => {
    expect(new Set(actionIds).size).toBe(51);
    const counts: Record<string, number> = {};
    for (const a of ShortcutActions) counts[a.category] = (counts[a.category] ?? 0) + 1;
    expect(counts).toEqual({ File: 14, Find: 5, View: 7, Tabs: 11, Markdown: 14 });
  });

  it.each(platforms)("on %s no default is shared, reserved or without a required modifier", (platform) => {
    const map = defaultsMap(platform);
    expect(bindingConflicts(map).size).toBe(0);
    const reserved = reservedShortcuts(platform);
    for (const list of map.values())
      for (const b of list) {
        expect(reserved.has(b), b).toBe(false);
        expect(hasRequiredModifier(b, platform), b).toBe(true);
      }
  });

  const defaults: [string, Platform, string[]][] = [
    ["close-tab", "macos", ["Meta+KeyW"]],
    ["close-tab", "windows", ["Ctrl+KeyW", "Ctrl+F4"]],
    ["close-tab", "linux", ["Ctrl+KeyW", "Ctrl+F4"]],
    ["zoom-in", "windows", ["Ctrl+Equal", "Ctrl+Shift+Equal"]],
    ["heading1", "macos", ["Alt+Meta+Digit1"]],
    ["find-previous", "macos", ["Shift+Meta+KeyG"]],
    ["find-replace", "macos", ["Alt+Meta+KeyF"]],
    ["open-path", "linux", ["Ctrl+Alt+KeyO"]],
    ["goto-line", "macos", ["Ctrl+KeyG", "Meta+KeyL"]],
    ["export-pdf", "linux", []],
    ["no-such-action", "linux", []],
  ];
  it.each(defaults)("defaultBindings(%s, %s)", (id, platform, expected) => {
    expect(defaultBindings(id, platform)).toEqual(expected);
  });

  it("reserved keys are canonical and in table order", () => {
    expect([...reservedShortcuts("linux").entries()]).toEqual([
      ["Ctrl+KeyZ", "Undo"],
      ["Ctrl+KeyY", "Redo"],
      ["Ctrl+KeyX", "Cut"],
      ["Ctrl+KeyC", "Copy"],
      ["Ctrl+KeyV", "Paste"],
      ["Ctrl+KeyA", "Select All"],
      ["Ctrl+Shift+KeyZ", "Redo"],
      ["Ctrl+KeyQ", "Exit Zorvane"],
      ["Ctrl+KeyM", "Minimize"],
      ["Alt+F4", "Close Window"],
    ]);
    expect(reservedShortcuts("macos").get("Shift+Meta+KeyZ")).toBe("Redo");
    expect(reservedShortcuts("macos").get("Ctrl+Meta+KeyF")).toBe("Enter Full Screen");
    expect(editorShortcuts("linux").map((e) => e.binding)).toContain("Ctrl+Shift+KeyK");
  });
});

describe("dispatch", () => {
  it("a binding two actions hold runs the first in table order and is a conflict", () => {
    const map = defaultsMap("linux");
    map.set("find", ["Ctrl+KeyS"]);
    expect(actionForBinding("Ctrl+KeyS", map)).toBe("save");
    expect([...bindingConflicts(map)]).toEqual([["Ctrl+KeyS", ["save", "find"]]]);
    // Only the action the key really runs shows it in the menu.
    const accels = menuAccelerators(map, "linux");
    expect(accels.save).toBe("Control+KeyS");
    expect(accels.find).toBeNull();
  });

  it("menu accelerators: one entry per action, first binding only, null without one", () => {
    const accels = menuAccelerators(defaultsMap("linux"), "linux");
    expect(Object.keys(accels)).toEqual([...actionIds]);
    expect(accels["zoom-in"]).toBe("Control+Equal");
    expect(accels["close-tab"]).toBe("Control+KeyW");
    expect(accels["find-next"]).toBe("F3");
    expect(accels["export-pdf"]).toBeNull();
    expect(Object.values(menuAccelerators(null, "linux")).every((v) => v === null)).toBe(true);
  });

  function press(handler: (e: KeyboardEvent) => void, init: Partial<KeyboardEvent>) {
    const e = {
      code: "",
      ctrlKey: false,
      altKey: false,
      shiftKey: false,
      metaKey: false,
      defaultPrevented: false,
      stopped: false,
      preventDefault() {
        this.defaultPrevented = true;
      },
      stopPropagation() {
        this.stopped = true;
      },
      ...init,
    };
    handler(e as unknown as KeyboardEvent);
    return e;
  }

  const cases: [string, Partial<KeyboardEvent>, boolean, string | null][] = [
    ["Ctrl+S saves", { code: "KeyS", ctrlKey: true }, false, "save"],
    ["Ctrl+Shift+= zooms in", { code: "Equal", ctrlKey: true, shiftKey: true }, false, "zoom-in"],
    ["F3 finds next", { code: "F3" }, false, "find-next"],
    ["Shift+F3 finds previous", { code: "F3", shiftKey: true }, false, "find-previous"],
    ["Ctrl+F4 closes the tab", { code: "F4", ctrlKey: true }, false, "close-tab"],
    ["Control alone does nothing", { code: "ControlLeft", ctrlKey: true }, false, null],
    ["an unbound key passes", { code: "KeyZ", ctrlKey: true }, false, null],
    ["Ctrl+B outside Markdown passes", { code: "KeyB", ctrlKey: true }, false, null],
    ["Ctrl+B in an editable Markdown editor is bold", { code: "KeyB", ctrlKey: true }, true, "bold"],
  ];
  it.each(cases)("%s", (_name, init, formatting, expected) => {
    const ran: string[] = [];
    const map = defaultsMap("linux");
    const handler = shortcutKeyHandler({ bindings: () => map, runAction: (id) => ran.push(id), formattingAllowed: () => formatting });
    const e = press(handler, init);
    expect(ran).toEqual(expected ? [expected] : []);
    expect(e.defaultPrevented).toBe(expected !== null);
    expect(e.stopped).toBe(expected !== null);
  });

  it("stands aside while the recorder waits for keys", () => {
    const ran: string[] = [];
    const map = defaultsMap("linux");
    const handler = shortcutKeyHandler({ bindings: () => map, runAction: (id) => ran.push(id), formattingAllowed: () => true });
    shortcutRecording.set(true);
    try {
      expect(press(handler, { code: "KeyS", ctrlKey: true }).defaultPrevented).toBe(false);
    } finally {
      shortcutRecording.set(false);
    }
    press(handler, { code: "KeyS", ctrlKey: true });
    expect(ran).toEqual(["save"]);
  });

  it("reads the bindings at each key, so an override takes effect at once", () => {
    const ran: string[] = [];
    let map = defaultsMap("linux");
    const handler = shortcutKeyHandler({ bindings: () => map, runAction: (id) => ran.push(id), formattingAllowed: () => false });
    map = new Map(map).set("find", ["Ctrl+KeyD"]);
    press(handler, { code: "KeyD", ctrlKey: true });
    expect(ran).toEqual(["find"]);
  });
});
