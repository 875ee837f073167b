// Finding and loading the editor's language support by the back end's
// language name.
import { Compartment, type Extension } from "@codemirror/state";
import { LanguageDescription } from "@codemirror/language";
import { languages } from "@codemirror/language-data";

export const LanguageCompartment = new Compartment();

// Names whose fuzzy match lands on a neighbour: "JavaScript (JSX)" would
// match "Java", and "Plain Text" would match "LaTeX".
const EXACT: Record<string, string | null> = {
  "javascript (jsx)": "JSX",
  "typescript (tsx)": "TSX",
  "plain text": null,
  plaintext: null,
  text: null,
};

export function findLanguage(name: string | undefined | null): LanguageDescription | null {
  if (!name) return null;
  const key = name.trim().toLowerCase();
  if (key in EXACT) {
    const exact = EXACT[key];
    return exact === null ? null : (languages.find((l) => l.name === exact) ?? null);
  }
  return LanguageDescription.matchLanguageName(languages, name, true);
}

const empty: Extension = [];

/** The support of an entry already loaded, or nothing. */
export function loadedLanguage(name: string | undefined | null): Extension | null {
  const d = findLanguage(name);
  return d?.support ?? null;
}

/** Loads the support; an empty extension when nothing matches or loads. */
export async function loadLanguage(name: string | undefined | null): Promise<Extension> {
  const d = findLanguage(name);
  if (!d) return empty;
  if (d.support) return d.support;
  const support = await d.load();
  return support ?? empty;
}
