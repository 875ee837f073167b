import { describe, expect, it } from "vitest";
import { effectiveBindings, defaultSettings, type PageSettings } from "../settings/store";
import { conflictLabels, planAssignment, recorderStep, resetTooltip, shortcutMatchesFilter } from "./rebinding";

const win = "windows" as const;
const bindings = (keybindings: PageSettings["keybindings"] = {}) =>
  effectiveBindings({ ...defaultSettings, keybindings }, win);
const key = (code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}, k?: string) => ({
  code,
  key: k ?? code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("planAssignment", () => {
  it("moves a key taken from another action and says so", () => {
    const plan = planAssignment(bindings(), { action: "save" }, "Ctrl+KeyT", win);
    expect(plan.changes).toEqual([
      { id: "new-tab", list: [] },
      { id: "save", list: ["Ctrl+KeyS", "Ctrl+KeyT"] },
    ]);
    expect(plan.message).toBe("Ctrl+T assigned to Save (removed from New Tab).");
  });
  it("replaces the binding at the index", () => {
    const plan = planAssignment(bindings(), { action: "close-tab", index: 1 }, "Ctrl+F9", win);
    expect(plan.changes).toEqual([{ id: "close-tab", list: ["Ctrl+KeyW", "Ctrl+F9"] }]);
    expect(plan.message).toBe("Ctrl+F9 assigned to Close Tab.");
  });
  it.each([
    ["the same key in its own slot", { action: "save", index: 0 }, "Ctrl+KeyS", ["Ctrl+KeyS"]],
    ["a key the action holds elsewhere", { action: "close-tab", index: 0 }, "Ctrl+F4", ["Ctrl+F4"]],
    ["an added key it already holds", { action: "save" }, "Ctrl+KeyS", ["Ctrl+KeyS"]],
  ])("keeps no duplicates: %s", (_name, target, binding, list) => {
    const plan = planAssignment(bindings(), target, binding, win);
    expect(plan.changes).toEqual([{ id: target.action, list }]);
  });
  it("takes the key from every holder, naming the last one", () => {
    const plan = planAssignment(bindings({ find: ["F8"], "find-next": ["F3", "F8"] }), { action: "save" }, "F8", win);
    expect(plan.changes.map((c) => c.id)).toEqual(["find", "find-next", "save"]);
    expect(plan.message).toBe("F8 assigned to Save (removed from Find Next).");
  });
});

describe("recorderStep", () => {
  it.each([
    ["Escape", key("Escape"), { kind: "stop" }],
    ["a lone modifier", key("ControlLeft", { ctrlKey: true }, "Control"), { kind: "wait" }],
    ["Ctrl+Z", key("KeyZ", { ctrlKey: true }), { kind: "refuse", message: "Ctrl+Z is reserved for Undo." }],
    ["Shift+K", key("KeyK", { shiftKey: true }), { kind: "refuse", message: "Shift+K needs a modifier key (⌘/Ctrl, ⌥/Alt or ⌃)." }],
    ["F5", key("F5"), { kind: "assign", binding: "F5" }],
    ["Shift+Escape", key("Escape", { shiftKey: true }), { kind: "refuse", message: "Shift+Esc needs a modifier key (⌘/Ctrl, ⌥/Alt or ⌃)." }],
    ["Ctrl+Alt+P", key("KeyP", { ctrlKey: true, altKey: true }), { kind: "assign", binding: "Ctrl+Alt+KeyP" }],
  ])("%s", (_name, e, step) => expect(recorderStep(e, win)).toEqual(step));
});

describe("shortcutMatchesFilter", () => {
  it.each([
    ["", "Save", [], true],
    ["  ", "Save", [], true],
    ["ctrl+,", "Settings…", ["Ctrl+Comma"], true],
    ["ctrl+,", "Save", ["Ctrl+KeyS"], false],
    ["SAV", "Save As…", [], true],
    ["undo", "Undo", ["Ctrl+KeyZ"], true],
    ["undo", "Save", ["Ctrl+KeyS"], false],
  ])("%j in %s", (filter, label, list, ok) => expect(shortcutMatchesFilter(filter, label, list, win)).toBe(ok));
});

describe("reset and conflicts", () => {
  it("names the defaults, or none", () => {
    expect(resetTooltip("save", win)).toBe("Default: Ctrl+S");
    expect(resetTooltip("close-tab", win)).toBe("Default: Ctrl+W, Ctrl+F4");
    expect(resetTooltip("export-pdf", win)).toBe("Default: none");
  });
  it("lists the other holders of a binding", () => {
    const b = bindings({ "export-pdf": ["Ctrl+KeyS"] });
    expect(conflictLabels(b, "export-pdf", "Ctrl+KeyS")).toEqual(["Save"]);
    expect(conflictLabels(b, "save", "Ctrl+KeyS")).toEqual(["Export As PDF…"]);
    expect(conflictLabels(bindings(), "save", "Ctrl+KeyS")).toEqual([]);
  });
});
