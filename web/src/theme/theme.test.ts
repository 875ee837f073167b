import { afterEach, describe, expect, it } from "vitest";
import { readStoredTheme, THEME_KEY } from "./theme";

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
