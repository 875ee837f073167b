// The Markdown language as the editor uses it (GFM, fenced code in the
// languages of language-data). Its own chunk: with the HTML, CSS and
// JavaScript grammars it nests it is about a fifth of the page's script, and
// the first paint of an empty editor needs none of it.
import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import { GFM } from "@lezer/markdown";
import { languages } from "@codemirror/language-data";
import type { LanguageSupport } from "@codemirror/language";

export function markdownSupport(): LanguageSupport {
  return markdown({ base: commonmarkLanguage, codeLanguages: languages, extensions: GFM });
}
