import { describe, expect, it } from "vitest";
import { parseSaveError } from "./parseSaveError";

describe("parseSaveError", () => {
  it.each<[string, unknown, string, string]>([
    [
      "changed on disk, as the back end words it",
      "CHANGED_ON_DISK: /a/b.txt was changed on disk since it was opened or last saved. Nothing was written.",
      "changed-on-disk",
      "/a/b.txt was changed on disk since it was opened or last saved. Nothing was written.",
    ],
    ["behind an Error: prefix and blanks", "Error:   CHANGED_ON_DISK: x", "changed-on-disk", "x"],
    ["as an error object", new Error("LOSSY_DECODE: bad bytes"), "lossy-decode", "bad bytes"],
    [
      "the encoding sentence keeps its line breaks",
      "ENCODING_CHANGE: the character '€'\n(U+20AC) cannot be saved",
      "encoding-change",
      "the character '€'\n(U+20AC) cannot be saved",
    ],
    ["an empty rest gets the fallback", "CHANGED_ON_DISK:", "changed-on-disk", "the file changed on disk since it was opened"],
    ["lossy fallback", "Error: LOSSY_DECODE:   ", "lossy-decode", "the file has bytes that aren't valid in its encoding"],
    ["encoding fallback", "ENCODING_CHANGE: ", "encoding-change", "the text can't be saved in the file's encoding"],
    [
      "a window refusal is other",
      "Cannot save: /a was changed on disk (by another program) since it was opened.",
      "other",
      "Cannot save: /a was changed on disk (by another program) since it was opened.",
    ],
    ["a code not at the start is other", "note: CHANGED_ON_DISK: x", "other", "note: CHANGED_ON_DISK: x"],
    ["a code without its colon is other", "CHANGED_ON_DISK x", "other", "CHANGED_ON_DISK x"],
    ["lower case is other", "changed_on_disk: x", "other", "changed_on_disk: x"],
    ["a non-text failure is turned into text", 42, "other", "42"],
  ])("%s", (_name, failure, kind, message) => {
    expect(parseSaveError(failure)).toEqual({ kind, message });
  });
});
