import { describe, expect, it } from "vitest";
import { tabForAction, toggledMode } from "./actions";
import { roundZoom } from "../settings/store";

describe("tab actions", () => {
  const ids = ["a", "b", "c"];
  it.each([
    ["next-tab", ["a"], "a", null],
    ["next-tab", ids, "c", "a"],
    ["previous-tab", ids, "a", "c"],
    ["previous-tab", ids, "b", "a"],
    ["tab-3", ["a", "b"], "a", null],
    ["tab-2", ids, "a", "b"],
    ["tab-1", ids, "a", null],
    ["last-tab", ids, "c", null],
    ["last-tab", ids, "a", "c"],
    ["tab-9", ids, "a", null],
    ["unknown", ids, "a", null],
  ])("%s over %j from %s → %s", (action, list, active, want) => {
    expect(tabForAction(action, list, active)).toBe(want);
  });
});

describe("zoom and mode", () => {
  it.each([
    [3.1, 3],
    [0.4, 0.5],
    [1.1000000000000001, 1.1],
    [1.04, 1],
    [Number.NaN, 1],
  ])("roundZoom(%d) → %d", (z, want) => expect(roundZoom(z)).toBe(want));

  it.each([
    ["markdown", "plaintext"],
    ["plaintext", "markdown"],
    ["code", "code"],
  ] as const)("toggle-mode %s → %s", (m, want) => expect(toggledMode(m)).toBe(want));
});
