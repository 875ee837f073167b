// @vitest-environment jsdom
import { act } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { commitSettings, getSettings, resetAllKeyBindings, resetEditorFonts, setLineLayout } from "../settings/store";
import { SettingsDialog, type SettingsDialogTab } from "./SettingsDialog";
import { mountRoot } from "../testing/react";

let mounted: Root | null = null;
beforeEach(() => {
  resetAllKeyBindings();
  resetEditorFonts();
  setLineLayout({ rulerColumn: 60 });
});

function open(tab: SettingsDialogTab) {
  const onClose = vi.fn();
  const sent: Record<string, string | null>[] = [];
  const setMenuAccelerators = vi.fn(async (a: Record<string, string | null>) => {
    sent.push(a);
    return [];
  });
  const { root } = mountRoot();
  mounted = root;
  act(() => mounted!.render(<SettingsDialog initialTab={tab} onClose={onClose} setMenuAccelerators={setMenuAccelerators} />));
  return { onClose, sent };
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T & HTMLElement>(sel);
const byLabel = (label: string) => q(`[aria-label="${label}"]`)!;
const click = (el: Element) => act(() => (el as HTMLElement).click());
const press = (code: string, mods: KeyboardEventInit = {}, key = code) =>
  act(() => {
    document.body.dispatchEvent(new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...mods }));
  });
const message = () => q(".zorvane-settings-message")!.textContent;
const row = (label: string) =>
  [...document.querySelectorAll(".zorvane-shortcut-row")].find((r) => r.querySelector(".zorvane-shortcut-label")?.textContent === label)!;

describe("keyboard shortcuts tab", () => {
  it("adds a key taken from another action, and the menu waits while keys are recorded", () => {
    const { sent, onClose } = open("shortcuts");
    click(byLabel("Add shortcut for Save"));
    expect(message()).toBe("Press the new shortcut for Save — Esc to cancel.");
    expect(q(".zorvane-kbd-recording")!.textContent).toBe("Press keys…");
    expect(Object.values(sent.at(-1)!).every((v) => v === null)).toBe(true);
    press("KeyT", { ctrlKey: true }, "t");
    expect(getSettings().keybindings.save).toEqual(["Ctrl+KeyS", "Ctrl+KeyT"]);
    expect(getSettings().keybindings["new-tab"]).toEqual([]);
    expect(message()).toBe("Ctrl+T assigned to Save (removed from New Tab).");
    expect(sent.at(-1)!.save).toBe("Control+KeyS");
    expect(sent.at(-1)!["new-tab"]).toBeNull();
    expect(row("New Tab").querySelector(".zorvane-settings-link")).not.toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("Escape ends recording first and closes the dialog only afterwards; refusals show once it ends", () => {
    const { onClose } = open("shortcuts");
    click(row("Save").querySelector(".zorvane-kbd")!);
    press("KeyZ", { ctrlKey: true }, "z");
    expect(message()).toBe("Press the new shortcut for Save — Esc to cancel.");
    press("Escape", {}, "Escape");
    expect(onClose).not.toHaveBeenCalled();
    expect(message()).toBe("Ctrl+Z is reserved for Undo.");
    expect(getSettings().keybindings).toEqual({});
    const below = vi.fn();
    window.addEventListener("keydown", below);
    press("Escape", {}, "Escape");
    window.removeEventListener("keydown", below);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(below).not.toHaveBeenCalled();
  });

  it("replaces the clicked binding", () => {
    open("shortcuts");
    click(row("Close Tab").querySelectorAll("button.zorvane-kbd")[1]);
    press("F9");
    expect(getSettings().keybindings["close-tab"]).toEqual(["Ctrl+KeyW", "F9"]);
  });

  it("removes a binding and offers its reset with the defaults", () => {
    open("shortcuts");
    click(byLabel("Remove Ctrl+S from Save"));
    expect(getSettings().keybindings.save).toEqual([]);
    expect(message()).toBe("Ctrl+S removed from Save.");
    const reset = row("Save").querySelector<HTMLElement>(".zorvane-settings-link")!;
    expect(reset.title).toBe("Default: Ctrl+S");
    click(reset);
    expect(getSettings().keybindings).toEqual({});
  });

  it("marks a binding two actions hold as a conflict", () => {
    open("shortcuts");
    // a stored record can hold the same key twice (edited by hand, or by an older copy)
    act(() => commitSettings({ ...getSettings(), keybindings: { "export-pdf": ["Ctrl+KeyS"] } }));
    const chip = (label: string) => row(label).querySelector<HTMLElement>(".zorvane-kbd-chip")!;
    expect(chip("Save").className).toContain("zorvane-kbd-conflict");
    expect(chip("Export As PDF…").querySelector<HTMLElement>(".zorvane-kbd")!.title).toBe(
      "Click to change — conflicts with Save",
    );
    // assigning it again takes it from the other holder
    click(chip("Save").querySelector(".zorvane-kbd")!);
    press("KeyS", { ctrlKey: true }, "s");
    expect(getSettings().keybindings["export-pdf"]).toEqual([]);
    expect(message()).toBe("Ctrl+S assigned to Save (removed from Export As PDF…).");
    expect(document.querySelector(".zorvane-kbd-conflict")).toBeNull();
  });

  it("filters actions and built-in rows, and hides everything when nothing matches", () => {
    open("shortcuts");
    const filter = byLabel("Search shortcuts") as HTMLInputElement;
    const type = (text: string) =>
      act(() => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
        set.call(filter, text);
        filter.dispatchEvent(new Event("input", { bubbles: true }));
      });
    type("ctrl+,");
    expect([...document.querySelectorAll(".zorvane-shortcut-label")].map((e) => e.textContent)).toEqual(["Settings…"]);
    type("undo");
    expect([...document.querySelectorAll(".zorvane-shortcut-row")].map((e) => e.className)).toEqual([
      "zorvane-shortcut-row zorvane-shortcut-row-builtin",
    ]);
    type("no such thing");
    expect(document.querySelectorAll(".zorvane-shortcuts-group")).toHaveLength(0);
  });
});

function typeInto(el: HTMLInputElement, text: string) {
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(el, text);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("editor tab", () => {
  it("stores in-range columns on the way and clamps on leaving the field", () => {
    open("editor");
    const field = byLabel("Column guide position") as HTMLInputElement;
    typeInto(field, "");
    typeInto(field, "2");
    expect(getSettings().rulerColumn).toBe(60);
    typeInto(field, "25");
    expect(getSettings().rulerColumn).toBe(25);
    typeInto(field, "250");
    expect(field.value).toBe("250");
    act(() => field.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(getSettings().rulerColumn).toBe(200);
    expect(field.value).toBe("200");
    typeInto(field, "");
    act(() => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(field.value).toBe("200");
  });
});

describe("fonts tab", () => {
  it("keeps the family until a custom name is typed; an empty name is stored", () => {
    open("fonts");
    const select = byLabel("Programming font") as HTMLSelectElement;
    act(() => {
      select.value = "__custom__";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(getSettings().fonts.code.family).toBe("JetBrains Mono");
    const name = byLabel("Programming custom font name") as HTMLInputElement;
    expect(name.value).toBe("JetBrains Mono");
    typeInto(name, "");
    expect(getSettings().fonts.code.family).toBe("");
    // reset to defaults keeps the row on its custom name field
    click([...document.querySelectorAll("button")].find((b) => b.textContent === "Reset Fonts to Defaults")!);
    expect((byLabel("Programming font") as HTMLSelectElement).value).toBe("__custom__");
    expect((byLabel("Programming custom font name") as HTMLInputElement).value).toBe("JetBrains Mono");
  });

  it("steps the size within its bounds", () => {
    open("fonts");
    const size = byLabel("Plaintext font size") as HTMLInputElement;
    typeInto(size, "abc");
    expect(getSettings().fonts.plaintext.size).toBe(15);
    typeInto(size, "99");
    expect(getSettings().fonts.plaintext.size).toBe(40);
    expect((byLabel("Larger Plaintext font") as HTMLButtonElement).disabled).toBe(true);
    click(byLabel("Smaller Plaintext font"));
    expect(getSettings().fonts.plaintext.size).toBe(39);
  });
});

describe("the shown tab", () => {
  const selected = () => q('[role="tab"][aria-selected="true"]')?.textContent;
  const rerender = (tab: SettingsDialogTab) =>
    act(() => mounted!.render(<SettingsDialog initialTab={tab} onClose={() => {}} setMenuAccelerators={async () => []} />));

  it("keeps the tab the user chose until the menu asks for another one", () => {
    open("fonts");
    expect(selected()).toBe("Fonts");
    click([...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent === "Files")!);
    expect(selected()).toBe("Files");
    rerender("fonts");
    expect(selected()).toBe("Files");
    rerender("shortcuts");
    expect(selected()).toBe("Keyboard Shortcuts");
  });
});
