/*
 * Checks how a file's language and editor mode are guessed from its name and, for the extensions
 * "h" and "m", from a sample of its text. A guess is a list of candidates with confidences, best
 * first, and its language and confidence repeat the first candidate. The editor mode is then
 * chosen from the name and that guess together, so the tables run both steps and check both
 * results. The last test covers taking the file name from a path.
 */
#include "langdetect/langdetect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zv {
namespace {

using Cands = std::vector<std::pair<std::string, float>>;

// Turns the candidates into plain pairs, so that one comparison covers their number, order and
// exact confidences.
Cands cands(const LanguageDetection& d) {
  Cands out;
  for (const auto& c : d.candidates) out.emplace_back(c.language, c.confidence);
  return out;
}

void expect_consistent(const LanguageDetection& d) {
  // Stops this helper before front() would be called on an empty list. The calling test goes on,
  // since an ASSERT leaves only the function it is in.
  ASSERT_FALSE(d.candidates.empty());
  EXPECT_EQ(d.language, d.candidates.front().language);
  EXPECT_EQ(d.confidence, d.candidates.front().confidence);
}

// The mode is expected apart from the language because the two can differ: "MD" has no extension
// and guesses as plain text at 0.3, yet opens in markdown mode.
struct NameCase {
  const char* name;
  const char* language;
  float confidence;
  const char* mode;
};

TEST(GuessLanguage, ByFileNameAlone) {
  // A known extension gives 0.95 and an unknown or absent one gives plain text at 0.3. The last
  // dot decides, so "a.py.txt" is text, and a name that is just a dot and an extension, such as
  // ".py", counts as having it.
  const NameCase cases[] = {
      {"main.py", "Python", 0.95f, "code"},
      {"Main.PY", "Python", 0.95f, "code"},
      {"tool.pyw", "Python", 0.95f, "code"},
      {"lib.rs", "Rust", 0.95f, "code"},
      {"a.mjs", "JavaScript", 0.95f, "code"},
      {"a.cjs", "JavaScript", 0.95f, "code"},
      {"a.jsx", "JavaScript (JSX)", 0.95f, "code"},
      {"a.ts", "TypeScript", 0.95f, "code"},
      {"a.tsx", "TypeScript (TSX)", 0.95f, "code"},
      {"x.cc", "C++", 0.95f, "code"},
      {"x.HPP", "C++", 0.95f, "code"},
      {"x.c", "C", 0.95f, "code"},
      {"x.C", "C", 0.95f, "code"},
      {"run.zsh", "Shell", 0.95f, "code"},
      {"a.yml", "YAML", 0.95f, "code"},
      {"a.htm", "HTML", 0.95f, "code"},
      {"a.kts", "Kotlin", 0.95f, "code"},
      {"a.cs", "C#", 0.95f, "code"},
      {"data.xml", "XML", 0.95f, "code"},
      {"x.dockerfile", "Dockerfile", 0.95f, "code"},
      {"a.r", "R", 0.95f, "code"},
      {"a.vue", "Vue", 0.95f, "code"},
      {"notes.txt", "Plain Text", 0.95f, "plaintext"},
      {"server.LOG", "Plain Text", 0.95f, "plaintext"},
      {"README.md", "Markdown", 0.95f, "markdown"},
      {"doc.Markdown", "Markdown", 0.95f, "markdown"},
      {"page.mdx", "Markdown", 0.95f, "markdown"},
      {"archive.tar.gz", "Plain Text", 0.3f, "plaintext"},
      {"Makefile", "Plain Text", 0.3f, "plaintext"},
      {"Dockerfile", "Plain Text", 0.3f, "plaintext"},
      {"markdown", "Plain Text", 0.3f, "markdown"},
      {"MD", "Plain Text", 0.3f, "markdown"},
      {"name.", "Plain Text", 0.3f, "plaintext"},
      {"", "Plain Text", 0.3f, "plaintext"},
      {".bashrc", "Plain Text", 0.3f, "plaintext"},
      {".py", "Python", 0.95f, "code"},
      {".md", "Markdown", 0.95f, "markdown"},
      {"a.py.txt", "Plain Text", 0.95f, "plaintext"},
      // Only ASCII letters are lower-cased: a non-ASCII extension stays as is.
      {"a.\xC3\x84", "Plain Text", 0.3f, "plaintext"},
      // The extension is compared whole, not as a prefix.
      {"a.pyx", "Plain Text", 0.3f, "plaintext"},
      {"a.jsonl", "Plain Text", 0.3f, "plaintext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = guess_language(c.name);
    expect_consistent(d);
    EXPECT_EQ(d.language, c.language);
    // Exact equality is meant: the confidences are fixed values and not sums that could round.
    EXPECT_EQ(d.confidence, c.confidence);
    EXPECT_EQ(d.candidates.size(), 1u);
    EXPECT_EQ(editor_mode_name(choose_editor_mode(c.name, d)), c.mode);
    // A sample never matters outside "h" and "m".
    EXPECT_EQ(cands(guess_language(c.name, "@interface Foo namespace x {}")), cands(d));
  }
}

struct ContentCase {
  const char* label;
  const char* name;
  // No value means that the detector is called without a sample. An empty string is a sample with
  // nothing in it, and both must end in the default candidates.
  std::optional<std::string> content;
  Cands expected;
  const char* mode;
};

TEST(GuessLanguage, SharedExtensionsByContent) {
  // The first default stays below the 0.6 that code mode needs, so an "h" or "m" file without
  // evidence opens as plain text.
  const Cands h_default = {{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}};
  const Cands m_default = {{"Objective-C", 0.5f}, {"MATLAB", 0.3f}};
  // Confidence grows with the number of different markers found: 0.6 for one, 0.75 for two, 0.85
  // for three, 0.9 from four on. In "namespace x { int a::b::c; std::v; }" the repeated "::"
  // counts once, which makes two markers and 0.75. On a tie Objective-C stays ahead. A sample with
  // text but no marker lifts C to 0.55 for "h", while "m" keeps its defaults.
  const ContentCase cases[] = {
      {"h without sample", "a.h", std::nullopt, h_default, "plaintext"},
      {"H upper-case", "A.H", std::nullopt, h_default, "plaintext"},
      {"h empty", "a.h", "", h_default, "plaintext"},
      {"h only white space", "a.h", " \t\r\n\xC2\xA0\xE3\x80\x80 ", h_default, "plaintext"},
      {"h no marker", "a.h", "int add(int a, int b);\n", {{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}},
       "plaintext"},
      {"h two cpp markers, one repeated", "a.h", "namespace x { int a::b::c; std::v; }",
       {{"C++", 0.75f}, {"C", 0.2f}, {"Objective-C", 0.0f}}, "code"},
      {"h one of each keeps Objective-C first", "a.h", "@end\nclass Foo;",
       {{"Objective-C", 0.6f}, {"C++", 0.6f}, {"C", 0.2f}}, "code"},
      {"h three cpp", "a.h", "class A { public: private: };",
       {{"C++", 0.85f}, {"C", 0.2f}, {"Objective-C", 0.0f}}, "code"},
      {"h all cpp", "a.h", "template<class T> template <int N> namespace n { a::b; public: private: protected: }",
       {{"C++", 0.9f}, {"C", 0.2f}, {"Objective-C", 0.0f}}, "code"},
      {"h objc wins", "a.h", "#import <Foo.h>\n@interface Foo\n@property int x;\n@end\nclass X;",
       {{"Objective-C", 0.9f}, {"C++", 0.6f}, {"C", 0.2f}}, "code"},
      // Markers are case-sensitive, and "class" needs its space; trailing space
      // that trimming removes does not count.
      {"h marker needs its space", "a.h", "  int class\n", {{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}},
       "plaintext"},
      {"h marker case-sensitive", "a.h", "CLASS X; NAMESPACE y;",
       {{"C", 0.55f}, {"C++", 0.3f}, {"Objective-C", 0.2f}}, "plaintext"},
      {"m without sample", "a.m", std::nullopt, m_default, "plaintext"},
      {"m white space", "a.m", "\n\n  \t", m_default, "plaintext"},
      {"m no sign", "a.m", "x = 1;\n", m_default, "plaintext"},
      {"m indented percent line", "a.m", "x = 1;\r\n   % comment\r\n", {{"MATLAB", 0.6f}, {"Objective-C", 0.0f}},
       "code"},
      {"m function needs the space", "a.m", "function(x)\n", m_default, "plaintext"},
      {"m function line", "a.m", "\tfunction y = f(x)\n", {{"MATLAB", 0.6f}, {"Objective-C", 0.0f}}, "code"},
      {"m percent not at line start", "a.m", "x = 5 % 3;\n", m_default, "plaintext"},
      {"m all four signs", "a.m", "classdef A\n% c\nfunction f()\nendfunction\n% again\n",
       {{"MATLAB", 0.9f}, {"Objective-C", 0.0f}}, "code"},
      {"m tie keeps Objective-C first", "a.m", "@implementation A\n% x\n",
       {{"Objective-C", 0.6f}, {"MATLAB", 0.6f}}, "code"},
      {"m objc", "a.m", "#import <x>\n@implementation A\n@end\n", {{"Objective-C", 0.85f}, {"MATLAB", 0.0f}},
       "code"},
      {"m first line sign without newline", "a.m", "% only", {{"MATLAB", 0.6f}, {"Objective-C", 0.0f}}, "code"},
      // A CR alone does not end a line.
      {"m CR is not a line break", "a.m", "x\r% y", m_default, "plaintext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The one-argument call is kept for cases without content, so that both ways of calling are
    // covered.
    auto d = c.content ? guess_language(c.name, std::string_view(*c.content)) : guess_language(c.name);
    expect_consistent(d);
    EXPECT_EQ(cands(d), c.expected);
    EXPECT_EQ(editor_mode_name(choose_editor_mode(c.name, d)), c.mode);
  }
}

TEST(GuessLanguage, DefaultCandidates) {
  // Takes the bare extension, not a file name.
  EXPECT_EQ(cands(default_language_candidates("h")),
            (Cands{{"C", 0.4f}, {"C++", 0.35f}, {"Objective-C", 0.25f}}));
  EXPECT_EQ(cands(default_language_candidates("m")), (Cands{{"Objective-C", 0.5f}, {"MATLAB", 0.3f}}));
  auto d = default_language_candidates("m");
  EXPECT_EQ(d.language, "Objective-C");
  // The summary fields must be filled in here too, as callers read them without looking at the
  // list.
  EXPECT_EQ(d.confidence, 0.5f);
}

TEST(ChooseEditorMode, ThresholdAndName) {
  // Builds a guess with one candidate and matching summary fields, so the mode choice can be tried
  // with confidences that the detector itself does not give.
  auto det = [](const char* lang, float conf) {
    LanguageDetection d;
    d.language = lang;
    d.confidence = conf;
    d.candidates.push_back({lang, conf});
    return d;
  };
  // The threshold includes 0.6 itself: 0.6 is code and 0.59 is not. Plain text never becomes code,
  // however sure the guess. A markdown name wins over both, even over Go at 0.9, but only by its
  // last extension, so "a.md.txt" stays plain text.
  struct Case {
    const char* name;
    LanguageDetection d;
    EditorMode mode;
  } cases[] = {
      {"a.x", det("Go", 0.6f), EditorMode::Code},
      {"a.x", det("Go", 0.59f), EditorMode::PlainText},
      {"a.x", det("Plain Text", 0.95f), EditorMode::PlainText},
      {"a.MD", det("Plain Text", 0.1f), EditorMode::Markdown},
      {"md", det("Go", 0.9f), EditorMode::Markdown},
      {"a.md.txt", det("Plain Text", 0.95f), EditorMode::PlainText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_editor_mode(c.name, c.d), c.mode);
  }
}

TEST(LastPathComponent, Cases) {
  // Both slashes separate, whatever the platform. Trailing separators and "." parts are skipped,
  // so "dir/./" gives "dir". A path that ends in ".." has no name, and "a/.." does not fall back
  // to "a".
  struct Case {
    const char* path;
    std::optional<std::string> name;
  } cases[] = {
      {"/home/u/a.py", "a.py"}, {"C:\\Data\\notes.txt", "notes.txt"}, {"a/b\\c.h", "c.h"},
      {"a.py", "a.py"},         {"dir/", "dir"},                    {"dir/./", "dir"},
      {"/", std::nullopt},      {"", std::nullopt},                 {"a/..", std::nullopt},
      {"..", std::nullopt},     {".", std::nullopt},                {"\\\\", std::nullopt},
      {"a//b", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = last_path_component(c.path);
    // No name and an empty name are different answers; paths such as "/" must give no value at
    // all.
    if (c.name) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.name);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}

}  // namespace
}  // namespace zv
