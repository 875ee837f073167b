/*
 * Guesses a document's language from its file name and picks the editor mode from that guess. The
 * lowercased extension is looked up in a table; only "h" and "m", which several languages share,
 * go on to count marker strings in the text sample. Without a usable sample or any marker, those
 * two get fixed candidate lists. The results are built by two small helpers that keep language and
 * confidence equal to the first candidate's. The mode choice then weighs that confidence against a
 * threshold, so the scores set here also decide how a file opens.
 */
#include "langdetect/langdetect.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zv {
namespace {

// choose_editor_mode draws its line at 0.6: a table hit must stay above it and an unknown
// extension below it.
constexpr float kTableScore = 0.95f;
constexpr float kUnknownScore = 0.3f;

struct ExtensionRow {
  std::string_view extension;
  std::string_view language;
};

// Keys are lowercase and have no dot, because they are compared with the output of
// detection_extension. The scan takes the first match, so a repeated key further down would have
// no effect. "h" and "m" are absent because guess_language branches off before the scan.
constexpr ExtensionRow kExtensions[] = {
    {"py", "Python"},        {"pyw", "Python"},
    {"rs", "Rust"},
    {"js", "JavaScript"},    {"mjs", "JavaScript"},       {"cjs", "JavaScript"},
    {"jsx", "JavaScript (JSX)"},
    {"ts", "TypeScript"},
    {"tsx", "TypeScript (TSX)"},
    {"go", "Go"},
    {"c", "C"},
    {"cpp", "C++"},          {"cc", "C++"},  {"cxx", "C++"}, {"hpp", "C++"}, {"hh", "C++"},
    {"java", "Java"},
    {"rb", "Ruby"},
    {"php", "PHP"},
    {"sh", "Shell"},         {"bash", "Shell"},           {"zsh", "Shell"},
    {"json", "JSON"},
    {"yaml", "YAML"},        {"yml", "YAML"},
    {"toml", "TOML"},
    {"html", "HTML"},        {"htm", "HTML"},
    {"css", "CSS"},
    {"scss", "SCSS"},
    {"less", "Less"},
    {"sql", "SQL"},
    {"kt", "Kotlin"},        {"kts", "Kotlin"},
    {"swift", "Swift"},
    {"cs", "C#"},
    {"md", "Markdown"},      {"markdown", "Markdown"},    {"mdx", "Markdown"},
    {"txt", "Plain Text"},   {"log", "Plain Text"},
    {"xml", "XML"},
    {"ini", "INI"},
    {"dockerfile", "Dockerfile"},
    {"lua", "Lua"},
    {"pl", "Perl"},
    {"r", "R"},
    {"scala", "Scala"},
    {"dart", "Dart"},
    {"vue", "Vue"},
};

constexpr std::string_view kObjcMarkers[] = {"@interface", "@implementation", "@property", "@end",
                                             "#import"};
// Markers are matched as plain substrings, in comments and string literals too. The trailing space
// keeps "classes" from counting as "class ". The two spellings of template are separate markers,
// so a text with both counts two.
constexpr std::string_view kCppMarkers[] = {"class ", "namespace ", "template<", "template <",
                                            "::",     "public:",    "private:",  "protected:"};

// Turns the number of different markers found into a confidence. One marker gives 0.6, just enough
// for code mode; four or more stop at 0.9, below the 0.95 of a table hit.
float marker_scale(int count) {
  switch (count) {
    case 0: return 0.0f;
    case 1: return 0.6f;
    case 2: return 0.75f;
    case 3: return 0.85f;
    default: return 0.9f;
  }
}

LanguageDetection single(std::string_view language, float score) {
  LanguageDetection d;
  d.language = std::string(language);
  d.confidence = score;
  d.candidates.push_back({d.language, score});
  return d;
}

// The list must be non-empty and already sorted best first, since front() is read unchecked.
// Language and confidence are copied before the move empties the vector.
LanguageDetection from_candidates(std::vector<LanguageCandidate> candidates) {
  LanguageDetection d;
  d.language = candidates.front().language;
  d.confidence = candidates.front().confidence;
  d.candidates = std::move(candidates);
  return d;
}

// Changes only A to Z, whatever the locale, so the bytes of a UTF-8 name outside ASCII stay
// intact.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Decodes one UTF-8 code point at s[i]; returns its length, or 0 when the bytes
// there are not valid UTF-8 (such bytes never count as white space).
std::size_t utf8_at(std::string_view s, std::size_t i, char32_t& cp) {
  // char may be signed; without the cast, bytes from 0x80 up would compare as negative numbers.
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) { cp = c; return 1; }
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
  // and 4. E3 80 80 gives 3, then 0xC0, then 0x3000, the ideographic space.
  cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  return len;
}

// Unicode White_Space.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    auto len = utf8_at(s, i, cp);
    if (len == 0 || !is_white_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    // A code point has at most four bytes, so the walk back over continuation bytes ends there
    // even in malformed text.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    char32_t cp;
    auto len = utf8_at(s, start, cp);
    // The decoded length must reach exactly to end. For a space followed by a stray 0x80 it is 1
    // instead of 2, and trimming stops.
    if (len != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// A marker counts once however often it occurs, so the result lies between 0 and N.
template <std::size_t N>
int count_markers(std::string_view text, const std::string_view (&markers)[N]) {
  int n = 0;
  for (auto m : markers) n += contains(text, m) ? 1 : 0;
  return n;
}

// Counts the MATLAB signs: two substrings and two line beginnings, each once.
int count_matlab_signs(std::string_view text) {
  int n = 0;
  if (contains(text, "classdef")) ++n;
  if (contains(text, "endfunction")) ++n;
  bool percent = false, function = false;
  std::size_t pos = 0;
  // pos may equal the size after a final line feed; the last line is then empty and the loop
  // leaves by the break.
  while (pos <= text.size() && !(percent && function)) {
    auto lf = text.find('\n', pos);
    auto line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_start(line);
    if (!percent && line.starts_with('%')) percent = true;
    if (!function && line.starts_with("function ")) function = true;
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return n + (percent ? 1 : 0) + (function ? 1 : 0);
}

// Extension for detection: after the last ".", empty without one.
std::string detection_extension(std::string_view name) {
  // "a.tar.GZ" gives "gz" and ".bashrc" gives "bashrc"; "notes." gives an empty extension, which
  // matches no table row.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return ascii_lower(name.substr(dot + 1));
}

LanguageDetection detect_h(std::string_view text) {
  int objc = count_markers(text, kObjcMarkers);
  int cpp = count_markers(text, kCppMarkers);
  if (objc == 0 && cpp == 0)
    return from_candidates({{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}});
  std::vector<LanguageCandidate> c = {
      {"Objective-C", marker_scale(objc)}, {"C++", marker_scale(cpp)}, {"C", 0.2f}};
  // Stable, so on a tie Objective-C stays ahead of C++. With two Objective-C markers and one C++
  // marker the order is 0.75, 0.6, then C at 0.2.
  std::stable_sort(c.begin(), c.end(),
                   [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
  return from_candidates(std::move(c));
}

LanguageDetection detect_m(std::string_view text) {
  int objc = count_markers(text, kObjcMarkers);
  int matlab = count_matlab_signs(text);
  if (objc == 0 && matlab == 0) return default_language_candidates("m");
  std::vector<LanguageCandidate> c = {{"Objective-C", marker_scale(objc)},
                                      {"MATLAB", marker_scale(matlab)}};
  // Only a strictly higher MATLAB score swaps the two; a tie keeps Objective-C first.
  if (c[1].confidence > c[0].confidence) std::swap(c[0], c[1]);
  return from_candidates(std::move(c));
}

}  // namespace

std::string_view editor_mode_name(EditorMode mode) {
  switch (mode) {
    case EditorMode::Markdown: return "markdown";
    case EditorMode::Code: return "code";
    case EditorMode::PlainText: break;
  }
  return "plaintext";
}

// Both top scores lie under 0.6, so a file judged by these lists alone opens as plain text.
LanguageDetection default_language_candidates(std::string_view extension) {
  if (extension == "m") return from_candidates({{"Objective-C", 0.5f}, {"MATLAB", 0.3f}});
  if (extension == "h") return from_candidates({{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}});
  return single("Plain Text", kUnknownScore);
}

LanguageDetection guess_language(std::string_view name, std::optional<std::string_view> content) {
  auto ext = detection_extension(name);
  if (ext != "h" && ext != "m") {
    for (const auto& row : kExtensions)
      if (row.extension == ext) return single(row.language, kTableScore);
    return single("Plain Text", kUnknownScore);
  }
  if (!content) return default_language_candidates(ext);
  // A sample of nothing but white space is treated like no sample.
  auto text = trim_end(trim_start(*content));
  if (text.empty()) return default_language_candidates(ext);
  return ext == "h" ? detect_h(text) : detect_m(text);
}

EditorMode choose_editor_mode(std::string_view name, const LanguageDetection& detection) {
  // Unlike detection_extension, a name without a dot is used whole, so a file called just "md"
  // opens in Markdown mode.
  auto dot = name.rfind('.');
  auto ext = ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (ext == "md" || ext == "markdown" || ext == "mdx") return EditorMode::Markdown;
  if (detection.confidence >= 0.6f && detection.language != "Plain Text") return EditorMode::Code;
  return EditorMode::PlainText;
}

std::optional<std::string_view> last_path_component(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t start = end;
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
    auto part = path.substr(start, end - start);
    // Steps over the separator as well, so empty and "." parts are skipped: "a/b/./" yields "b".
    // The result is a view into path and is valid only as long as path's text.
    end = start > 0 ? start - 1 : 0;
    if (part.empty() || part == ".") {
      if (start == 0) break;
      continue;
    }
    if (part == "..") return std::nullopt;
    return part;
  }
  return std::nullopt;
}

}  // namespace zv
