import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { keepTargetInView, pinInView, pinnedTarget } from "./keepInView";

const pinnedAt = (pos: number) => {
  const s = EditorState.create({ doc: "one\ntwo\nthree\nfour", extensions: keepTargetInView() });
  return s.update({ effects: pinInView.of(pos) }).state;
};

describe("the pinned target", () => {
  it("follows changes made by the page before it", () => {
    const s = pinnedAt(8).update({ changes: { from: 0, insert: "zero\n" } }).state;
    expect(pinnedTarget(s)).toBe(13);
  });

  it.each(["select.pointer", "input.type", "delete.backward", "undo", "redo"])("ends with the user's %s", (userEvent) => {
    const s = pinnedAt(8).update({ selection: { anchor: 1 }, userEvent }).state;
    expect(pinnedTarget(s)).toBeNull();
  });

  it("stays through a selection the page sets, and a new pin replaces it", () => {
    let s = pinnedAt(8).update({ selection: { anchor: 2 } }).state;
    expect(pinnedTarget(s)).toBe(8);
    s = s.update({ effects: pinInView.of(14) }).state;
    expect(pinnedTarget(s)).toBe(14);
    s = s.update({ effects: pinInView.of(null) }).state;
    expect(pinnedTarget(s)).toBeNull();
  });
});
