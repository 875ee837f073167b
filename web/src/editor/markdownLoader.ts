// The Markdown language, loaded on first need (or ahead, after the first
// paint): a Markdown state built before it arrived carries an empty
// compartment that the pane fills when it comes.
import { Compartment, type Extension } from "@codemirror/state";

export const MarkdownLanguageCompartment = new Compartment();

let support: Extension | null = null;
let pending: Promise<Extension> | null = null;

/** The language, once loaded; null before. */
export function loadedMarkdown(): Extension | null {
  return support;
}

export function loadMarkdown(): Promise<Extension> {
  pending ??= import("./markdownLanguage").then(
    (m) => (support = m.markdownSupport()),
    (err) => {
      pending = null; // the next Markdown document tries again
      throw err;
    },
  );
  return pending;
}
