import { describe, expect, it } from "vitest";
import {
  bindingFromEvent,
  formatBinding,
  hasRequiredModifier,
  keyDisplayName,
  normalizeBinding,
  parseBinding,
  toMenuAccelerator,
  type Platform,
} from "./bindings";

describe("normalizeBinding", () => {
  const cases: [string, Platform, string | null][] = [
    ["Shift+Ctrl+KeyA", "linux", "Ctrl+Shift+KeyA"],
    ["Meta+Shift+Alt+Ctrl+KeyA", "windows", "Ctrl+Alt+Shift+Meta+KeyA"],
    ["Ctrl++KeyA", "linux", "Ctrl+KeyA"],
    ["KeyA", "linux", "KeyA"],
    ["Mod+KeyS", "linux", "Ctrl+KeyS"],
    ["Mod+KeyS", "windows", "Ctrl+KeyS"],
    ["Mod+KeyS", "macos", "Meta+KeyS"],
    ["Mod+Ctrl+KeyS", "linux", "Ctrl+KeyS"],
    ["Mod+Ctrl+KeyS", "macos", "Ctrl+Meta+KeyS"],
    ["Shift+Shift+F3", "linux", "Shift+F3"],
    ["Ctrl+", "linux", "Ctrl"],
    ["Ctrl+NotARealKey", "linux", "Ctrl+NotARealKey"],
    ["ctrl+KeyA", "linux", null],
    ["Control+KeyA", "linux", null],
    ["Hyper+KeyA", "linux", null],
    ["", "linux", null],
    ["+", "linux", null],
    ["+++", "linux", null],
  ];
  it.each(cases)("%s on %s → %s", (input, platform, expected) => {
    expect(normalizeBinding(input, platform)).toBe(expected);
  });

  it("counts a repeated modifier once", () => {
    expect([...(parseBinding("Alt+Alt+KeyQ", "linux")?.modifiers ?? [])]).toEqual(["Alt"]);
  });
});

describe("bindingFromEvent", () => {
  const ev = (code: string, mods: string = "") => ({
    code,
    ctrlKey: mods.includes("c"),
    altKey: mods.includes("a"),
    shiftKey: mods.includes("s"),
    metaKey: mods.includes("m"),
  });
  const cases: [ReturnType<typeof ev>, string | null][] = [
    [ev("KeyS", "c"), "Ctrl+KeyS"],
    [ev("KeyS", "msac"), "Ctrl+Alt+Shift+Meta+KeyS"],
    [ev("Equal", "cs"), "Ctrl+Shift+Equal"],
    [ev("F3"), "F3"],
    [ev("F3", "s"), "Shift+F3"],
    [ev("ControlLeft", "c"), null],
    [ev("ShiftRight", "s"), null],
    [ev("CapsLock"), null],
    [ev("MetaLeft", "m"), null],
    [ev(""), null],
  ];
  it.each(cases)("%o → %s", (e, expected) => {
    expect(bindingFromEvent(e)).toBe(expected);
  });
});

describe("hasRequiredModifier", () => {
  const cases: [string, boolean][] = [
    ["Ctrl+KeyS", true],
    ["Alt+KeyZ", true],
    ["Meta+KeyS", true],
    ["Shift+KeyK", false],
    ["KeyK", false],
    ["F5", true],
    ["Shift+F12", true],
    ["F99", true],
    ["F100", false],
    ["Fx", false],
    ["bogus+KeyA", false],
  ];
  it.each(cases)("%s → %s", (b, expected) => {
    expect(hasRequiredModifier(b, "linux")).toBe(expected);
  });
});

describe("display and menu texts", () => {
  it.each([
    ["KeyT", "T"],
    ["Digit1", "1"],
    ["Numpad5", "Num5"],
    ["Equal", "="],
    ["Backslash", "\\"],
    ["Backquote", "`"],
    ["PageDown", "PgDn"],
    ["ArrowLeft", "←"],
    ["Escape", "Esc"],
    ["F3", "F3"],
    ["IntlBackslash", "IntlBackslash"],
    ["constructor", "constructor"],
  ])("keyDisplayName(%s) = %s", (code, shown) => {
    expect(keyDisplayName(code)).toBe(shown);
  });

  const formats: [string, Platform, string][] = [
    ["Ctrl+Shift+Equal", "macos", "⌃⇧="],
    ["Alt+Meta+KeyO", "macos", "⌥⌘O"],
    ["Shift+F3", "macos", "⇧F3"],
    ["Ctrl+Alt+Digit1", "windows", "Ctrl+Alt+1"],
    ["Ctrl+Shift+Equal", "linux", "Ctrl+Shift+="],
    ["Ctrl+PageDown", "windows", "Ctrl+PgDn"],
    ["Meta+KeyS", "windows", "Win+S"],
    ["Shift+Ctrl+KeyS", "linux", "Ctrl+Shift+S"],
    ["nonsense+KeyS", "linux", "nonsense+KeyS"],
  ];
  it.each(formats)("formatBinding(%s, %s) = %s", (b, p, shown) => {
    expect(formatBinding(b, p)).toBe(shown);
  });

  const accels: [string, string | null][] = [
    ["Ctrl+KeyT", "Control+KeyT"],
    ["Ctrl+Shift+Equal", "Control+Shift+Equal"],
    ["Alt+Meta+KeyO", "Alt+Super+KeyO"],
    ["Shift+F3", "Shift+F3"],
    ["F3", "F3"],
    ["Mod+KeyS", "Control+KeyS"],
    ["Super+KeyS", null],
  ];
  it.each(accels)("toMenuAccelerator(%s) = %s", (b, text) => {
    expect(toMenuAccelerator(b, "linux")).toBe(text);
  });
});
