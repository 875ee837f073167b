#pragma once
// Language detection: which language a document is written in, from its file
// name and, for the shared extensions "h" and "m", from a text sample; and the
// editor mode the page shows it in. Pure functions: no state, no OS calls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct LanguageCandidate {
  std::string language;  // display name, e.g. "Python", "C++", "Plain Text"
  float confidence = 0;
};

// `language` and `confidence` are always those of candidates.front(); the list
// is never empty.
struct LanguageDetection {
  std::string language;
  std::vector<LanguageCandidate> candidates;
  float confidence = 0;
};

enum class EditorMode { Markdown, Code, PlainText };

// "markdown", "code" or "plaintext".
std::string_view editor_mode_name(EditorMode mode);

// name: a file name (the last component of a path). content: the decoded
// start of the text (callers pass at most the first 4096 bytes, after any
// byte-order mark), or nothing when there is no text yet.
LanguageDetection guess_language(std::string_view name,
                                 std::optional<std::string_view> content = std::nullopt);

// Call right after guess_language, with the same name.
EditorMode choose_editor_mode(std::string_view name, const LanguageDetection& detection);

// Fallback for "h" and "m" when the content cannot decide. Any other extension
// gets "Plain Text" at 0.3.
LanguageDetection default_language_candidates(std::string_view extension);

// The last component of a path ("/" and "\" both separate), or nothing for a
// path that ends in ".." or is a bare root (or is empty).
std::optional<std::string_view> last_path_component(std::string_view path);

}  // namespace zv
