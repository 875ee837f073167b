// Test helper: a decoration set as [from, to, class] triples.
import type { DecorationSet } from "@codemirror/view";

export function marksOf(set: DecorationSet): [number, number, string][] {
  const out: [number, number, string][] = [];
  set.between(0, 1e9, (from, to, value) => {
    out.push([from, to, (value.spec as { class: string }).class]);
  });
  return out;
}
