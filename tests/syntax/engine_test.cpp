// The grammars and their queries, token collection with the text predicates,
// range-limited collection, and incremental parses against fresh ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <random>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include "syntax/engine.hpp"

namespace zv {
namespace {

using ::testing::Contains;
using ::testing::Not;

// "text@capture" for every token, to read expectations off the source.
std::vector<std::string> spans(const std::vector<HighlightToken>& tokens, std::string_view text) {
  std::vector<std::string> out;
  // substr throws when a token starts past the end of the text, so pass the same text the tokens
  // were collected from. The pieces are copied, and the result does not depend on the text
  // afterwards.
  for (const auto& t : tokens)
    out.push_back(std::string(text.substr(t.start_byte, t.end_byte - t.start_byte)) + "@" + std::string(t.capture));
  return out;
}

// The document dies on return and the tokens live on. The callers read each token's capture after
// that, so a capture has to stay readable without the document it came from.
std::vector<HighlightToken> highlight(SyntaxLanguage lang, std::string text) {
  auto doc = new_document_syntax(lang);
  return parse_full(doc, std::move(text));
}

// One row for each language. A sample has to produce its expected tokens through the language's
// own grammar and query, so a wrong pairing of the two shows up here.
struct GrammarCase {
  SyntaxLanguage language;
  // What write_syntax_language gives back. This is not always a name that
  // syntax_language_from_name takes: "Cpp", "Tsx" and "Json" are refused there.
  const char* printed;
  // An exact size, so a grammar package with a changed query fails here until the number is looked
  // at again.
  std::size_t query_bytes;
  const char* sample;
  // A subset: these tokens must be found, and further ones are allowed. Tokens that matter by
  // their absence belong in the TextPredicates table.
  std::vector<std::string> expected;  // "text@capture"
};

// Query sizes are those of the pinned packages; TypeScript and TSX carry the
// JavaScript query (2739 bytes), one LF and their own 515 bytes.
const std::vector<GrammarCase>& grammar_cases() {
  // Built on the first call and returned by reference from then on. The sums spell out how a query
  // is put together: C++ is the C query's 1432 bytes, one LF and 939 of its own, 2372 in all.
  static const std::vector<GrammarCase> cases = {
      {SyntaxLanguage::Rust, "Rust", 3527, "fn main() { let x = \"hi\"; } // done\n",
       {"fn@keyword", "main@function", "let@keyword", "\"hi\"@string", "// done@comment"}},
      {SyntaxLanguage::JavaScript, "JavaScript", 2739, "function f(a) { return 'x' + 1; }\n",
       {"function@keyword", "f@function", "return@keyword", "'x'@string", "1@number"}},
      {SyntaxLanguage::TypeScript, "TypeScript", 2739 + 1 + 515,
       "interface P { n: number }\nfunction f(): string { return 'x'; } // c\n",
       {"interface@keyword", "number@type.builtin", "function@keyword", "f@function", "'x'@string",
        "// c@comment"}},
      {SyntaxLanguage::Tsx, "Tsx", 2739 + 1 + 515, "const a: number = 1;\nconst e = <div>{a}</div>;\n",
       {"const@keyword", "number@type.builtin", "1@number"}},
      {SyntaxLanguage::Python, "Python", 1957, "def f(x):\n    return \"s\"  # c\n",
       {"def@keyword", "f@function", "return@keyword", "\"s\"@string", "# c@comment"}},
      {SyntaxLanguage::Json, "Json", 172, "{\"a\": [1, true, null]}\n",
       {"\"a\"@string.special.key", "1@number", "true@constant.builtin", "null@constant.builtin"}},
      {SyntaxLanguage::Go, "Go", 1421, "package main\nfunc f() string { return \"s\" }\n",
       {"package@keyword", "func@keyword", "f@function", "\"s\"@string"}},
      {SyntaxLanguage::C, "C", 1432, "#include <a.h>\nint MAX_N = 3; /* c */\n",
       {"#include@keyword", "int@type", "MAX_N@constant", "3@number", "/* c */@comment"}},
      {SyntaxLanguage::Cpp, "Cpp", 1432 + 1 + 939, "class A { public: int n; };\nint MAX_N = 2;\n",
       {"class@keyword", "public@keyword", "A@type", "MAX_N@constant", "2@number"}},
      {SyntaxLanguage::Java, "Java", 2064, "class A { void f() { return; } } // c\n",
       {"class@keyword", "void@type.builtin", "f@function.method", "return@keyword", "// c@comment"}},
      {SyntaxLanguage::Ruby, "Ruby", 2377, "def f\n  puts \"s\" # c\nend\n",
       {"def@keyword", "f@function.method", "\"s\"@string", "# c@comment", "end@keyword"}},
      {SyntaxLanguage::Php, "Php", 2940, "<?php\nfunction f($a) { return \"s\"; }\n",
       {"function@keyword", "f@function", "return@keyword", "\"s\"@string"}},
      {SyntaxLanguage::Shell, "Shell", 577, "if true; then echo \"s\"; fi # c\n",
       {"if@keyword", "then@keyword", "echo@function", "\"s\"@string", "# c@comment"}},
      {SyntaxLanguage::Yaml, "Yaml", 962, "key: 12 # c\n", {"key@property", "12@number", "# c@comment"}},
      {SyntaxLanguage::Toml, "Toml", 501, "[t]\nk = \"v\" # c\n", {"t@type", "\"v\"@string", "# c@comment"}},
      {SyntaxLanguage::Html, "Html", 197, "<p class=\"x\">t</p><!-- c -->\n",
       {"p@tag", "class@attribute", "<!-- c -->@comment"}},
      {SyntaxLanguage::Css, "Css", 1144, "a { color: red; } /* c */\n",
       {"a@tag", "color@property", "/* c */@comment"}},
      {SyntaxLanguage::Sql, "Sql", 7775, "SELECT a FROM t WHERE b = 1; -- c\n",
       {"SELECT@keyword", "FROM@keyword", "WHERE@keyword", "a@field", "t@type", "-- c@comment"}},
  };
  return cases;
}

TEST(SyntaxEngine, EveryGrammarParsesItsSampleWithItsQuery) {
  // Stops at once when the number of rows differs from the number of languages, so a language
  // added without a sample cannot slip through. It counts rows and would not notice a language
  // listed twice.
  ASSERT_EQ(grammar_cases().size(), kSyntaxLanguageCount);
  for (const auto& c : grammar_cases()) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(write_syntax_language(c.language), c.printed);
    EXPECT_EQ(highlight_query_text(c.language).size(), c.query_bytes);
    // The tree-sitter library loads grammars only within a range of ABI versions. A failure here
    // names the version found, which is easier to read than a sample with no tokens.
    const auto abi = ts_language_abi_version(syntax_grammar(c.language));
    EXPECT_TRUE(abi == 13 || abi == 14) << abi;
    auto tokens = highlight(c.language, c.sample);
    auto got = spans(tokens, c.sample);
    for (const auto& want : c.expected) EXPECT_THAT(got, Contains(want));
  }
}

// The accepted names are matched by exact spelling and case. Several may lead to one language, as
// the two JavaScript names do, and anything else gives nullopt, the empty name included.
TEST(SyntaxEngine, LanguageNamesAreExact) {
  struct Case {
    const char* name;
    std::optional<SyntaxLanguage> language;
  };
  // The refused rows hold near misses: wrong case, the enum's own spellings, and names with no
  // grammar here.
  const Case cases[] = {
      {"Rust", SyntaxLanguage::Rust},          {"JavaScript", SyntaxLanguage::JavaScript},
      {"JavaScript (JSX)", SyntaxLanguage::JavaScript},
      {"TypeScript", SyntaxLanguage::TypeScript},
      {"TypeScript (TSX)", SyntaxLanguage::Tsx},
      {"C++", SyntaxLanguage::Cpp},            {"Shell", SyntaxLanguage::Shell},
      {"JSON", SyntaxLanguage::Json},          {"SQL", SyntaxLanguage::Sql},
      {"c++", std::nullopt},                   {"javascript", std::nullopt},
      {"Cpp", std::nullopt},                   {"Tsx", std::nullopt},
      {"Json", std::nullopt},                  {"Kotlin", std::nullopt},
      {"Plain Text", std::nullopt},            {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(syntax_language_from_name(c.name), c.language) << c.name;
}

// An extended query is the base text, an LF and the language's own patterns, in that order. The
// base has to come through byte for byte, or the patterns it contributes would differ between the
// two languages.
TEST(SyntaxEngine, QueriesThatBuildOnAnotherStartWithIt) {
  const auto c = highlight_query_text(SyntaxLanguage::C);
  const auto cpp = build_cpp_highlight_query();
  // Must hold before the next lines: they index cpp at c.size(), which has to be a position inside
  // the text.
  ASSERT_GT(cpp.size(), c.size());
  EXPECT_EQ(cpp.substr(0, c.size()), c);
  EXPECT_EQ(cpp[c.size()], '\n');
  // Compares addresses, not contents. The auto above would copy a returned std::string, so this
  // also fails if the function stops returning a view of lasting storage.
  EXPECT_EQ(build_cpp_highlight_query().data(), cpp.data());  // built once
  const auto js = highlight_query_text(SyntaxLanguage::JavaScript);
  const auto ts = highlight_query_text(SyntaxLanguage::TypeScript);
  EXPECT_EQ(ts.substr(0, js.size()), js);
  // TSX differs from TypeScript in its grammar alone; the query text is the same.
  EXPECT_EQ(highlight_query_text(SyntaxLanguage::Tsx), ts);
}

// The tree-sitter C library hands predicates such as #match? and #eq? to its caller without
// evaluating them, so the filtering tested here is the work of the collection code.
TEST(SyntaxEngine, TextPredicates) {
  struct Case {
    const char* what;
    SyntaxLanguage language;
    const char* text;
    // A predicate that is ignored lets more matches through, not fewer. The absent list is
    // therefore what catches it; present guards against a predicate that refuses too much.
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      // #match? on the C query's constant pattern, also inside C++ text.
      {"match upper-case constant", SyntaxLanguage::C, "int ABC_1 = 1; int abc = 2;\n", {"ABC_1@constant"},
       {"abc@constant"}},
      {"match through the C++ query", SyntaxLanguage::Cpp, "int ABC_1 = 1; int abc = 2;\n", {"ABC_1@constant"},
       {"abc@constant"}},
      // #match? with an alternation: listed builtins only; the plain variable stays.
      {"match alternation", SyntaxLanguage::JavaScript, "console; consolex;\n",
       {"console@variable.builtin", "consolex@variable"}, {"consolex@variable.builtin"}},
      // #eq?: "require" alone is a builtin function.
      {"eq", SyntaxLanguage::JavaScript, "require('a'); requires('b');\n", {"require@function.builtin"},
       {"requires@function.builtin"}},
      // #any-of? in the Rust query: self is builtin.
      {"any-of", SyntaxLanguage::Rust, "fn f(x: i32) -> Self { self }\n", {"self@variable.builtin"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = spans(highlight(c.language, c.text), c.text);
    for (const auto& p : c.present) EXPECT_THAT(got, Contains(p));
    for (const auto& a : c.absent) EXPECT_THAT(got, Not(Contains(a)));
  }
}

// Order is by start, then by end. Nothing is promised here about the order of two tokens with the
// same span, which is why sorted_nonempty adds the capture as a tie-breaker.
TEST(SyntaxEngine, TokensAreSortedAndKeepEveryCapture) {
  const std::string text = "const MAX = foo.bar(1, \"s\");\nlet y = MAX;\n";
  auto tokens = highlight(SyntaxLanguage::JavaScript, text);
  // Without this an empty result would pass the order check, since the loop below would have no
  // pair to look at.
  ASSERT_FALSE(tokens.empty());
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const auto& a = tokens[i - 1];
    const auto& b = tokens[i];
    EXPECT_TRUE(a.start_byte < b.start_byte || (a.start_byte == b.start_byte && a.end_byte <= b.end_byte));
  }
  // MAX is captured both as a constant and as a variable: both tokens, same span.
  auto got = spans(tokens, text);
  EXPECT_THAT(got, Contains("MAX@constant"));
  EXPECT_THAT(got, Contains("MAX@variable"));
}

TEST(SyntaxEngine, RangeLimitedCollection) {
  std::string text;
  // Lines are 23, 25 or 27 bytes long depending on the digits in i, 5180 bytes in total. The range
  // below is then 1726 to 2590, well inside the text on both sides.
  for (int i = 0; i < 200; ++i) text += "fn f" + std::to_string(i) + "() { let v = " + std::to_string(i) + "; }\n";
  auto doc = new_document_syntax(SyntaxLanguage::Rust);
  auto all = parse_full(doc, text);
  const std::uint64_t a = text.size() / 3, b = text.size() / 2;
  auto part = collect_highlight_tokens(doc, document_tree(doc), doc.parsed_text(), ByteRange{a, b});
  ASSERT_FALSE(part.empty());
  // Fewer tokens than the whole pass shows that the range was applied at all; the checks that
  // follow would also accept a full list in part.
  EXPECT_LT(part.size(), all.size());
  for (const auto& t : part) {
    EXPECT_LT(t.start_byte, b + 64);  // the cursor may yield a match that reaches out a little
    // Offsets are unsigned, so a - 64 would wrap round to a huge number for a small a. The
    // condition turns that case into 0.
    EXPECT_GT(t.end_byte, a > 64 ? a - 64 : 0);
    EXPECT_THAT(all, Contains(t));
  }
  // Every token wholly inside the range is there.
  for (const auto& t : all)
    if (t.start_byte >= a && t.end_byte <= b) EXPECT_THAT(part, Contains(t));
  // An end of 0 does not limit the end.
  auto open_end = collect_highlight_tokens(doc, document_tree(doc), doc.parsed_text(), ByteRange{0, 0});
  EXPECT_EQ(open_end, all);
}

// ---- Edits ----

SyntaxEdit edit_between(std::string_view old_text, std::uint64_t start, std::uint64_t old_end,
                        std::string_view inserted) {
  // Rows count the LFs before off, and line is the byte just after the last of them. Columns are
  // thus in bytes, not characters: a two-byte "é" earlier on the line adds 2. The offset must not
  // exceed the size of t.
  auto point = [](std::string_view t, std::uint64_t off) {
    std::uint64_t row = 0, line = 0;
    for (std::uint64_t i = 0; i < off; ++i)
      if (t[i] == '\n') ++row, line = i + 1;
    return std::pair{row, off - line};
  };
  // The new end lies in the text after the edit and can be past the end of the old one, so its row
  // and column have to be counted in the new text.
  std::string new_text = std::string(old_text.substr(0, start)) + std::string(inserted) +
                         std::string(old_text.substr(old_end));
  SyntaxEdit e;
  e.start_byte = start;
  e.old_end_byte = old_end;
  // Example: "XY" inserted at byte 4 of "ab\ncd\nef" gives bytes 4, 4, 6. Start and old end are
  // both row 1, column 1, and the new end is row 1, column 3.
  e.new_end_byte = start + inserted.size();
  std::tie(e.start_row, e.start_col) = point(old_text, start);
  std::tie(e.old_end_row, e.old_end_col) = point(old_text, old_end);
  std::tie(e.new_end_row, e.new_end_col) = point(new_text, e.new_end_byte);
  return e;
}

// The page's marks after an incremental reply, as the editor keeps them: the
// old marks moved through the edit (a mark's start after text inserted at it,
// its end before), those touching the reply's range replaced by the reply's.
std::vector<HighlightToken> merged_marks(std::vector<HighlightToken> marks, const SyntaxEdit& e,
                                         const IncrementalResult& reply) {
  // Signed, because a deletion makes it negative. Adding it to an unsigned offset wraps to the
  // right value: with a delta of -60, offset 100 becomes 40.
  const std::int64_t delta = static_cast<std::int64_t>(e.new_end_byte) - static_cast<std::int64_t>(e.old_end_byte);
  // assoc matters in two cases: a pure insertion exactly at p, and p strictly inside the replaced
  // bytes. Below zero it keeps p before the new text, otherwise it puts p after it.
  auto map = [&](std::uint64_t p, int assoc) -> std::uint64_t {
    if (p < e.start_byte) return p;
    if (p > e.old_end_byte) return p + delta;
    // The edges of a replaced stretch stay on their own side whatever assoc says: its start
    // remains where it was and its old end goes to the new end.
    if (p == e.start_byte && p < e.old_end_byte) return e.start_byte;
    if (p == e.old_end_byte && p > e.start_byte) return e.new_end_byte;
    return assoc < 0 ? e.start_byte : e.new_end_byte;
  };
  std::vector<HighlightToken> out;
  const auto [from, to] = std::pair{reply.changed.start_byte, reply.changed.end_byte};
  for (auto m : marks) {
    // Text inserted at a mark's edge stays outside the mark. With two bytes inserted at 4, a mark
    // 4 to 7 becomes 6 to 9, while a mark 1 to 4 is unchanged.
    m.start_byte = map(m.start_byte, 1);
    m.end_byte = map(m.end_byte, -1);
    // A mark strictly inside the replaced bytes gets the new end as its start and the edit's start
    // as its end, so it collapses and is dropped here.
    if (m.end_byte <= m.start_byte) continue;
    // Both comparisons include equality, so a mark that merely ends at from or begins at to is
    // dropped as well. The reply has to send such a token again, or the mark is lost.
    if (m.end_byte >= from && m.start_byte <= to) continue;  // touches the range: replaced
    out.push_back(m);
  }
  // The same inclusive test as for the old marks. A reply token beyond the range is left out,
  // since the mark kept for it above would otherwise appear twice.
  for (const auto& t : reply.tokens)
    if (t.end_byte > t.start_byte && t.end_byte >= from && t.start_byte <= to) out.push_back(t);
  return out;
}

// Makes two token lists comparable with ==. merged_marks appends the reply behind the kept marks
// and drops empty tokens, so both sides need one order and no empty tokens. Duplicates stay in and
// would show as a difference.
std::vector<HighlightToken> sorted_nonempty(std::vector<HighlightToken> v) {
  std::erase_if(v, [](const HighlightToken& t) { return t.end_byte <= t.start_byte; });
  std::sort(v.begin(), v.end(), [](const HighlightToken& a, const HighlightToken& b) {
    return std::tie(a.start_byte, a.end_byte, a.capture) < std::tie(b.start_byte, b.end_byte, b.capture);
  });
  return v;
}

TEST(SyntaxEngine, RandomEditsMatchAFreshParse) {
  const char* pieces[] = {"fn ", "let ", "x", " = ", "1", "\"s\"", ";", "{", "}", "\n", "// c\n", "é", "(", ")",
                          "struct S", "::", "'a'", " ", "/*", "*/", "ü€"};
  // A fixed seed makes a failing step repeatable. The standard fixes the sequence of mt19937 but
  // not the results of the distributions, so plain remainders are used below.
  std::mt19937 rng(20261219);
  std::string text = "fn main() {\n    let s = \"héllo\";\n}\n";
  // doc carries one tree through all the edits, while fresh_doc parses the whole text again at
  // every step and serves as the reference.
  auto doc = new_document_syntax(SyntaxLanguage::Rust);
  auto fresh_doc = new_document_syntax(SyntaxLanguage::Rust);
  auto marks = parse_full(doc, text);
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Edit at character boundaries, as the page's edits are.
    std::vector<std::uint64_t> bounds;
    // UTF-8 continuation bytes have the top bits 10 and are skipped. "é" is C3 A9: C3 is a
    // boundary, A9 is not. The end of the text is added too, so bounds has an entry even when the
    // text is empty.
    for (std::uint64_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) bounds.push_back(i);
    std::uint64_t s = bounds[rng() % bounds.size()];
    std::uint64_t e = s;
    // About half of the steps only insert, with e equal to s. The others may also remove up to
    // five characters.
    if (rng() % 2) {
      auto it = std::lower_bound(bounds.begin(), bounds.end(), s);
      std::size_t extra = rng() % 6;
      e = *std::min(it + extra, bounds.end() - 1);
    }
    std::string ins;
    // Draws zero to two pieces. Together with e equal to s, zero pieces make an edit that changes
    // nothing, which has to work as well.
    for (unsigned k = rng() % 3; k > 0; --k) ins += pieces[rng() % std::size(pieces)];
    SyntaxEdit ed = edit_between(text, s, e, ins);
    std::string next = text.substr(0, s) + ins + text.substr(e);
    // Checks the edit built by the helper first, so a mistake in edit_between is not taken for one
    // in the parser.
    ASSERT_TRUE(check_syntax_edit(ed, text, next).ok()) << check_syntax_edit(ed, text, next).error();
    // The edit describes the step from the text doc parsed last to next, so text may be replaced
    // only after the edit has been built from it.
    auto inc = parse_edit(doc, ed, next);
    text = next;
    auto fresh = parse_full(fresh_doc, text);
    // The incremental tree is the fresh tree: the same tokens everywhere…
    EXPECT_EQ(collect_highlight_tokens(doc, document_tree(doc), text, std::nullopt), fresh);
    // …the reply's tokens are fresh tokens, and every fresh token touching its range is there…
    for (const auto& t : inc.tokens) ASSERT_THAT(fresh, Contains(t));
    // The other direction of the check above: a reply that left a touching token out would leave a
    // hole in the page's marks.
    for (const auto& t : fresh)
      if (t.end_byte >= inc.changed.start_byte && t.start_byte <= inc.changed.end_byte)
        ASSERT_THAT(inc.tokens, Contains(t));
    EXPECT_LE(inc.changed.start_byte, inc.changed.end_byte);
    // The page's marks, merged reply by reply, are the fresh parse's tokens.
    marks = merged_marks(std::move(marks), ed, inc);
    ASSERT_EQ(sorted_nonempty(marks), sorted_nonempty(fresh)) << "text: " << text;
  }
}

// Each reply of a table of edits against a fresh parse of the same text: the
// reply's tokens are exactly what a new document's cursor gives over the
// reply's range, the document's whole tree is the fresh one, and the page's
// marks merged with the reply are the fresh tokens.
TEST(SyntaxEngine, EditRepliesMatchAFullPass) {
  // The text is plain ASCII and so is the JSON below, so an offset picked by arithmetic cannot
  // fall inside a character.
  std::string rust;
  for (int i = 0; i < 40; ++i)
    rust += "/// Block " + std::to_string(i) + ".\nfn block_" + std::to_string(i) +
            "(v: &[u8]) -> usize {\n    let s = \"a \\\" b\"; // note\n    v.len() + s.len()\n}\n";
  std::string json;  // a window from the middle of a file: no "[" before it
  for (int i = 0; i < 60; ++i)
    json += "  { \"id\": " + std::to_string(i) + ", \"name\": \"quick fox\", \"ok\": true },\n";
  struct Case {
    const char* what;
    SyntaxLanguage language;
    // Points at one of the two strings above, which therefore must not change while the table is
    // in use.
    const std::string* text;
    std::size_t start, old_end;  // byte offsets into the text
    const char* inserted;
  };
  // rm is simply the middle byte, wherever in a block that falls. jm is the byte after the first
  // LF found from the middle on, so it is the start of a line.
  const std::size_t rm = rust.size() / 2, jm = json.find('\n', json.size() / 2) + 1;
  // Both land inside a string literal: rs after the opening quote and the a, js between "qu" and
  // "ick".
  const std::size_t rs = rust.find("\"a ", rm) + 2, js = json.find("quick", jm) + 2;
  const Case cases[] = {
      {"rust: typed at the start", SyntaxLanguage::Rust, &rust, 0, 0, "x"},
      {"rust: typed in the middle", SyntaxLanguage::Rust, &rust, rm, rm, "x"},
      {"rust: typed at the end", SyntaxLanguage::Rust, &rust, rust.size(), rust.size(), "fn"},
      {"rust: inside a string", SyntaxLanguage::Rust, &rust, rs, rs, "q"},
      {"rust: a quote that opens a string", SyntaxLanguage::Rust, &rust, rm, rm, "\""},
      {"rust: a comment opened", SyntaxLanguage::Rust, &rust, rm, rm, "/*"},
      {"rust: lines inserted", SyntaxLanguage::Rust, &rust, rm, rm, "\nlet a = 1;\nlet b = \"s\";\n"},
      {"rust: a deletion across lines", SyntaxLanguage::Rust, &rust, rm - 40, rm + 60, ""},
      {"rust: a replacement across lines", SyntaxLanguage::Rust, &rust, rm - 10, rm + 30, "}\nfn g() {"},
      {"rust: everything deleted", SyntaxLanguage::Rust, &rust, 0, rust.size(), ""},
      {"json: typed at a line's start", SyntaxLanguage::Json, &json, jm, jm, "a"},
      {"json: typed at the start", SyntaxLanguage::Json, &json, 0, 0, "["},
      {"json: typed at the end", SyntaxLanguage::Json, &json, json.size(), json.size(), "]"},
      {"json: inside a string", SyntaxLanguage::Json, &json, js, js, "é"},
      {"json: a quote that opens a string", SyntaxLanguage::Json, &json, jm, jm, "\""},
      {"json: a deletion across lines", SyntaxLanguage::Json, &json, jm - 30, jm + 50, ""},
      {"json: a record inserted", SyntaxLanguage::Json, &json, jm, jm, "  { \"id\": 9, \"ok\": null },\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& text = *c.text;
    auto doc = new_document_syntax(c.language);
    // parse_edit works from the document's earlier parse, so the old text has to be parsed first.
    // Its tokens also serve as the page's starting marks.
    auto marks = parse_full(doc, text);
    const SyntaxEdit e = edit_between(text, c.start, c.old_end, c.inserted);
    const std::string next = text.substr(0, c.start) + c.inserted + text.substr(c.old_end);
    ASSERT_TRUE(check_syntax_edit(e, text, next).ok());
    const auto reply = parse_edit(doc, e, next);

    auto fresh_doc = new_document_syntax(c.language);
    const auto fresh = parse_full(fresh_doc, next);
    ASSERT_LE(reply.changed.start_byte, reply.changed.end_byte);
    ASSERT_LE(reply.changed.end_byte, next.size());
    // One byte more on each side takes in tokens that only touch the range. The start is held at 0
    // to avoid an unsigned wrap. The added byte also keeps the end from being 0, which would mean
    // no limit: with everything deleted the range is 0 to 1.
    const ByteRange around{reply.changed.start_byte > 0 ? reply.changed.start_byte - 1 : 0,
                           reply.changed.end_byte + 1};
    // Equality of whole lists, order included, which is stricter than the containment checks of
    // the random test.
    EXPECT_EQ(reply.tokens, collect_highlight_tokens(fresh_doc, document_tree(fresh_doc), next, around));
    EXPECT_EQ(collect_highlight_tokens(doc, document_tree(doc), next, std::nullopt), fresh);
    EXPECT_EQ(sorted_nonempty(merged_marks(std::move(marks), e, reply)), sorted_nonempty(fresh));
  }
}

// Documents share their language's compiled query; one document's collection
// keeps its cursor. Neither may leak into another collection: a whole pass
// after a limited one is whole, and documents parsed on several threads at once
// give what one alone gives.
TEST(SyntaxEngine, SharedQueryAndKeptCursor) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "fn f" + std::to_string(i) + "() { let v = \"s\"; } // c\n";
  auto doc = new_document_syntax(SyntaxLanguage::Rust);
  const auto all = parse_full(doc, text);
  // Leaves a range behind in the document's kept cursor. The whole pass that follows fails if that
  // range is not reset.
  ASSERT_FALSE(collect_highlight_tokens(doc, document_tree(doc), text, ByteRange{100, 200}).empty());
  EXPECT_EQ(collect_highlight_tokens(doc, document_tree(doc), text, std::nullopt), all);
  // A range the cursor refuses (start after end) leaves the whole tree, as before.
  EXPECT_EQ(collect_highlight_tokens(doc, document_tree(doc), text, ByteRange{200, 100}), all);

  // Sized before the threads start, because each one holds a reference to its own slot and a
  // growing vector would move them.
  std::vector<std::vector<HighlightToken>> got(6);
  std::vector<std::thread> threads;
  for (auto& out : got)
    threads.emplace_back([&out, &text] {
      // Every round makes a new document, so creation and parsing overlap between threads again
      // and again. Each result overwrites the one before, and the last is compared.
      for (int k = 0; k < 5; ++k) {
        auto d = new_document_syntax(SyntaxLanguage::Rust);
        out = parse_full(d, text);
      }
    });
  // Joining comes before the comparison: it makes the threads' writes visible here, and it ends
  // their use of text and got before those go away.
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, all);
}

TEST(SyntaxEngine, EditChecks) {
  const std::string old_text = "ab\ncd\nef";
  const std::string new_text = "ab\ncXYd\nef";  // "XY" inserted at byte 4 (row 1, column 1)
  // The order is start, old end and new end in bytes, then a row and column for each of the three
  // in the same order.
  const SyntaxEdit good{4, 4, 6, 1, 1, 1, 1, 1, 3};
  EXPECT_TRUE(check_syntax_edit(good, old_text, new_text).ok());
  struct Case {
    const char* what;
    SyntaxEdit edit;
    const char* message;
  };
  // Where a row breaks several rules, its message shows which check comes first. In "lengths
  // disagree" one inserted byte would make 9 bytes out of 8, not 10. In "texts differ outside" the
  // lengths agree, but old byte 3 is "c" and new byte 5 is "Y". The huge offset is 2 to the 40th,
  // which cut to 32 bits would pass for 0.
  const Case cases[] = {
      {"old end past the old text", {4, 40, 6, 1, 1, 1, 1, 1, 3},
       "invalid syntax edit: oldEndByte 40 is past the end of the old text (8 bytes)"},
      {"new end past the new text", {4, 4, 60, 1, 1, 1, 1, 1, 3},
       "invalid syntax edit: newEndByte 60 is past the end of the new text (10 bytes)"},
      {"start after the ends", {5, 4, 6, 1, 2, 1, 1, 1, 3},
       "invalid syntax edit: startByte 5 is after oldEndByte 4 or newEndByte 6"},
      {"lengths disagree", {4, 4, 5, 1, 1, 1, 1, 1, 2},
       "invalid syntax edit: the old text's 8 bytes do not become the new text's 10 bytes"},
      {"texts differ outside", {3, 3, 5, 1, 0, 1, 0, 1, 2}, "invalid syntax edit: the texts differ outside the edited bytes"},
      {"wrong start row", {4, 4, 6, 0, 4, 1, 1, 1, 3},
       "invalid syntax edit: the start is row 0, column 4 but its byte offset is at row 1, column 1"},
      {"wrong old end column", {4, 4, 6, 1, 1, 1, 2, 1, 3},
       "invalid syntax edit: the old end is row 1, column 2 but its byte offset is at row 1, column 1"},
      {"wrong new end", {4, 4, 6, 1, 1, 1, 1, 2, 0},
       "invalid syntax edit: the new end is row 2, column 0 but its byte offset is at row 1, column 3"},
      {"huge numbers", {1ull << 40, 1ull << 40, 1ull << 40, 0, 0, 0, 0, 0, 0},
       "invalid syntax edit: oldEndByte 1099511627776 is past the end of the old text (8 bytes)"},
  };
  for (const auto& c : cases) {
    auto r = check_syntax_edit(c.edit, old_text, new_text);
    // Fatal, since there is no error text to read when the check has succeeded.
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace zv
