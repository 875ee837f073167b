import { afterEach, describe, expect, it } from "vitest";
import { applyThemeAttribute, bootTheme, readStoredTheme, THEME_KEY } from "./theme";

function withStorage(value: string | null) {
  const store = new Map<string, string>();
  if (value !== null) store.set(THEME_KEY, value);
  (globalThis as { localStorage?: unknown }).localStorage = {
    getItem: (k: string) => store.get(k) ?? null,
    setItem: (k: string, v: string) => void store.set(k, v),
  };
}

afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe("readStoredTheme", () => {
  it.each([
    [null, "dark"],
    ["light", "light"],
    ["system", "system"],
    ["dark", "dark"],
    ["Light", "dark"],
    ['"light"', "dark"],
    ["", "dark"],
  ])("stored %j → %s", (stored, want) => {
    withStorage(stored);
    expect(readStoredTheme()).toBe(want);
  });

  it("gives dark without a storage", () => {
    expect(readStoredTheme()).toBe("dark");
  });
});

describe("bootTheme and the attribute", () => {
  function fakeRoot() {
    const attrs = new Map<string, string>();
    return {
      attrs,
      el: {
        setAttribute: (k: string, v: string) => void attrs.set(k, v),
        removeAttribute: (k: string) => void attrs.delete(k),
      } as unknown as HTMLElement,
    };
  }

  it.each([
    ["light", "light"],
    ["dark", "dark"],
  ] as const)("%s sets data-theme", (choice, attr) => {
    const { attrs, el } = fakeRoot();
    (globalThis as { document?: unknown }).document = {};
    try {
      applyThemeAttribute(choice, el);
      expect(attrs.get("data-theme")).toBe(attr);
      applyThemeAttribute("system", el);
      expect(attrs.has("data-theme")).toBe(false);
    } finally {
      delete (globalThis as { document?: unknown }).document;
    }
  });

  it("replaces a stored text that is no choice by dark", () => {
    withStorage('"light"');
    expect(bootTheme()).toBe("dark");
    expect(localStorage.getItem(THEME_KEY)).toBe("dark");
  });

  it("keeps working when the storage throws", () => {
    (globalThis as { localStorage?: unknown }).localStorage = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("denied");
      },
    };
    expect(bootTheme()).toBe("dark");
  });
});
