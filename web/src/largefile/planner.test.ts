import { describe, expect, it } from "vitest";
import { planGoTo, planReset, planWindow, trimWindow, windowConfig, windowContains, type WindowPlan } from "./planner";

const r = (start: number, end: number) => ({ start, end });

describe("planWindow", () => {
  it.each<[string, [number, number], [number, number], number | null, WindowPlan]>([
    ["visible inside, far from both edges", [0, 500], [0, 60], null, { kind: "noop", next: r(0, 500) }],
    [
      "visible end within 250 of the window end",
      [0, 500],
      [260, 300],
      null,
      { kind: "extend", fetchBefore: null, fetchAfter: r(500, 1500), next: r(0, 1500) },
    ],
    [
      "a gap of exactly 1000 still extends",
      [0, 500],
      [1500, 1550],
      null,
      { kind: "extend", fetchBefore: null, fetchAfter: r(500, 1800), next: r(0, 1800) },
    ],
    ["a gap of 1001 resets", [0, 500], [1501, 1550], null, { kind: "reset", fetch: r(1251, 1800), next: r(1251, 1800) }],
    [
      "extension trimmed at the front, where more lines lie outside the zone",
      [1000, 5000],
      [4700, 4760],
      100000,
      { kind: "extend", fetchBefore: null, fetchAfter: r(5000, 6000), next: r(2000, 6000) },
    ],
    ["a window ending at the known total never fetches after", [0, 500], [400, 500], 500, { kind: "noop", next: r(0, 500) }],
    [
      "a window starting at 0 never fetches before",
      [0, 3000],
      [0, 40],
      null,
      { kind: "noop", next: r(0, 3000) },
    ],
    [
      "scrolling up near the window start fetches before",
      [5000, 9000],
      [5100, 5160],
      null,
      { kind: "extend", fetchBefore: r(4000, 5000), fetchAfter: null, next: r(4000, 8000) },
    ],
    [
      "a fetch before is clamped to the file start",
      [300, 800],
      [310, 360],
      null,
      { kind: "extend", fetchBefore: r(0, 300), fetchAfter: null, next: r(0, 800) },
    ],
    [
      "a jump far above resets",
      [50000, 54000],
      [10000, 10040],
      null,
      { kind: "reset", fetch: r(9750, 10290), next: r(9750, 10290) },
    ],
    [
      "the fetch after clamps to the known total",
      [0, 500],
      [300, 340],
      700,
      { kind: "extend", fetchBefore: null, fetchAfter: r(500, 700), next: r(0, 700) },
    ],
    [
      "with an unknown total the fetch may pass the file's end",
      [0, 500],
      [440, 500],
      null,
      { kind: "extend", fetchBefore: null, fetchAfter: r(500, 1500), next: r(0, 1500) },
    ],
    [
      "a visible range past the known total is clamped first",
      [0, 500],
      [900, 990],
      500,
      { kind: "noop", next: r(0, 500) },
    ],
  ])("%s", (_name, w, v, total, want) => {
    expect(planWindow(r(...w), r(...v), total)).toEqual(want);
  });
});

describe("planReset and planGoTo", () => {
  it.each<[string, WindowPlan, [number, number]]>([
    ["near the file start clamps to 0", planReset(r(100, 140), null), [0, 390]],
    ["with a known total the end clamps", planReset(r(980, 1000), 1000), [730, 1000]],
    ["past a known end stays an empty range at the end", planReset(r(5000, 5040), 1000), [1000, 1000]],
    ["go-to uses the old window's length", planGoTo(50000, 500, null), [49750, 50750]],
    ["go-to with a zero count still shows one line", planGoTo(10, 0, null), [0, 261]],
    ["go-to to a negative line starts at 0", planGoTo(-5, 1, 100), [0, 100]],
  ])("%s", (_name, plan, [start, end]) => {
    expect(plan).toEqual({ kind: "reset", fetch: r(start, end), next: r(start, end) });
  });

  it("a reset window is not trimmed to maxLines", () => {
    const plan = planReset(r(10000, 20000), null);
    expect(plan.next).toEqual(r(9750, 20250));
  });
});

describe("trimWindow", () => {
  it.each<[string, [number, number], [number, number], [number, number]]>([
    ["short ranges stay", [0, 3000], [100, 200], [0, 3000]],
    ["ties go to the front", [0, 6000], [2750, 3250], [2000, 6000]],
    ["the back is cut when it has more outside", [0, 6000], [500, 600], [0, 4000]],
    ["the protected zone is never cut", [0, 10000], [1000, 9000], [750, 9250]],
  ])("%s", (_name, range, visible, want) => {
    expect(trimWindow(r(...range), r(...visible), windowConfig.overscan, windowConfig.maxLines)).toEqual(r(...want));
  });
});

describe("windowContains", () => {
  it.each([
    [r(10, 20), 10, true],
    [r(10, 20), 19, true],
    [r(10, 20), 20, false],
    [r(10, 20), 9, false],
    [r(5, 5), 5, false],
  ])("%o contains %d → %s", (range, line, want) => {
    expect(windowContains(range, line)).toBe(want);
  });
});
