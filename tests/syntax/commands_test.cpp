// The highlight commands through the real command table: language choice,
// the exact reply forms, byte ranges, edits, bad edits and the per-key order.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "../support/dispatch_call.hpp"
#include "commands/syntax_commands.hpp"
#include "state.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

using testing_support::Answer;
using testing_support::call;

// Compared as text and not as parsed JSON, so the order of members and the absence of spaces are
// part of the contract.
constexpr const char* kUnsupported = R"({"supported":false,"language":null,"tokens":[],"changedRange":null})";

// Sends requests through the command table and waits for each answer, so calls made with these
// helpers run strictly one after another.
class SyntaxCommands : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so highlight state does not leak between tests.
  // Within one test it persists per path, which is why independent steps use different paths.
  ManagedState ms;

  // The path and source are written after the extra members are copied, so they win over members
  // of the same name in extra.
  Answer highlights(const std::string& path, const std::string& source, Json extra = Json::object()) {
    Json args = extra;
    args["path"] = path;
    args["source"] = source;
    return call(ms, "get_syntax_highlights", std::move(args));
  }
  // The source passed here is the text after the edit; the text before it must already be known
  // from an earlier request for the same path.
  Answer edit(const std::string& path, const std::string& source, Json e) {
    return call(ms, "apply_syntax_edit", Json{{"path", path}, {"newSource", source}, {"edit", std::move(e)}});
  }
  static Json parsed(const Answer& a) { return Json::parse(a.json); }
};

TEST_F(SyntaxCommands, LanguageComesFromTheFileNameOrTheOverride) {
  struct Case {
    const char* path;
    const char* source;
    Json extra;
    const char* language;  // nullptr: the unsupported reply
  };
  const std::string class_h = "class A {};\n";
  const std::string objc_h = "@interface A\n@end\n";
  // An override wins over the file name, and an unknown one gives the unsupported reply instead of
  // falling back to the extension; null counts as no override. A ".h" file is decided by its
  // content: a class makes it Cpp, a plain declaration C, and an Objective-C interface
  // unsupported.
  const Case cases[] = {
      {"C:\\src\\lib.rs", "fn main() {}\n", Json::object(), "Rust"},
      {"/home/u/a.tsx", "const a = 1;\n", Json::object(), "Tsx"},
      {"/home/u/a.json", "{\"a\": 1}", Json::object(), "Json"},
      {"/home/u/run.sh", "echo hi\n", Json::object(), "Shell"},
      {"/x/q.sql", "SELECT 1;\n", Json::object(), "Sql"},
      {"doc-3", "fn main() {}\n", Json::object(), nullptr},
      {"doc-4", "fn main() {}\n", Json{{"languageOverride", "Rust"}}, "Rust"},
      {"/a/b.txt", "const a = 1;\n", Json{{"languageOverride", "TypeScript (TSX)"}}, "Tsx"},
      {"/a/b.rs", "fn main() {}\n", Json{{"languageOverride", "Kotlin"}}, nullptr},
      {"/a/b.rs", "fn main() {}\n", Json{{"languageOverride", nullptr}}, "Rust"},
      {"/a/x.h", class_h.c_str(), Json::object(), "Cpp"},
      {"/a/y.h", "int f(void);\n", Json::object(), "C"},
      {"/a/z.h", objc_h.c_str(), Json::object(), nullptr},
      {"/a/m.m", "int f(void);\n", Json::object(), nullptr},
      {"/a/..", "fn main() {}\n", Json::object(), nullptr},
      {"/a/notes.md", "# hi\n", Json::object(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto a = highlights(c.path, c.source, c.extra);
    ASSERT_TRUE(a.ok) << a.json;
    if (!c.language) {
      EXPECT_EQ(a.json, kUnsupported);
      continue;
    }
    auto j = parsed(a);
    EXPECT_EQ(j["supported"], true);
    EXPECT_EQ(j["language"], c.language);
    // A full pass reports no changed range, since its tokens replace whatever the caller had.
    EXPECT_TRUE(j["changedRange"].is_null());
    EXPECT_FALSE(j["tokens"].empty());
  }
  // Unsupported requests leave the registry alone.
  EXPECT_EQ(highlights("/k/v.kt", "fun main() {}").json, kUnsupported);
  EXPECT_EQ(ms.syntax.find("/k/v.kt"), nullptr);
}

// Ends are exclusive: the digit of "[1]" occupies byte 1, so its token runs from 1 to 2. The
// brackets yield no tokens.
TEST_F(SyntaxCommands, ReplyFormIsExact) {
  auto a = highlights("/a/b.json", "[1]");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.json,
            R"({"supported":true,"language":"Json","tokens":[{"startByte":1,"endByte":2,"capture":"number"}],)"
            R"("changedRange":null})");
}

TEST_F(SyntaxCommands, ByteRangeKeepsOverlappingTokensWhole) {
  // The comment spans bytes 0 to 50; the keyword after it starts at 51.
  const std::string comment = "/*" + std::string(46, 'x') + "*/";
  // The newline is byte 50, so "fn" covers bytes 51 and 52 and its token ends at 53.
  const std::string source = comment + "\nfn f() {}\n";
  struct Case {
    Json range;
    std::vector<std::pair<int, int>> spans;  // start, end of every token kept
  };
  // A token is kept when it overlaps the half-open range, and its own bounds are not clipped to
  // it: 10 to 20 lies inside the comment, yet 0 to 50 is reported. A start at or far beyond the
  // end of the text gives an empty list, not an error.
  const Case cases[] = {
      {Json{{"startByte", 10}, {"endByte", 20}}, {{0, 50}}},
      {Json{{"startByte", 50}, {"endByte", 53}}, {{51, 53}}},  // drops the comment, which ends at 50
      {Json{{"startByte", 0}, {"endByte", 0}}, {}},
      {Json{{"startByte", source.size()}}, {}},
      {Json{{"startByte", 1ull << 62}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range.dump());
    auto j = parsed(highlights("/r/a.rs", source, c.range));
    std::vector<std::pair<int, int>> got;
    for (const auto& t : j["tokens"]) got.emplace_back(t["startByte"].get<int>(), t["endByte"].get<int>());
    if (c.spans.empty()) {
      EXPECT_TRUE(got.empty());
    } else {
      EXPECT_EQ(got.front(), c.spans.front());
    }
  }
}

// The sample is at most 4096 bytes. Here a cut at 4096 would keep the first byte of a two-byte
// character and drop the second, so the sample ends before it, at 4095.
TEST_F(SyntaxCommands, HeadSampleNeverSplitsACharacter) {
  std::string text(4095, 'a');
  text += "é";  // bytes 4095 and 4096
  text += std::string(903, 'b');
  ASSERT_EQ(text.size(), 5000u);
  EXPECT_EQ(head_sample(text).size(), 4095u);
  EXPECT_EQ(head_sample("short").size(), 5u);
  EXPECT_EQ(head_sample(std::string(5000, 'a')).size(), 4096u);
}

TEST_F(SyntaxCommands, EditsAdvanceTheTreeAndFreshStatesCoverTheWholeText) {
  const std::string before = "fn main() {}\n";
  const std::string after = "fn main() { let x = 1; }\n";
  // The order is start, old end and new end in bytes, then row and column for each of the three.
  // The text grows from 13 to 25 bytes, matching the 12 between the old end 11 and the new end 23.
  const Json ins = {11, 11, 23, 0, 11, 0, 11, 0, 23};  // "let x = 1; " inserted at byte 11

  // Never highlighted: a full result with the language and the whole text as the range.
  auto first = parsed(edit("/e/a.rs", after, ins));
  EXPECT_EQ(first["language"], "Rust");
  EXPECT_EQ(first["changedRange"], (Json{{"startByte", 0}, {"endByte", after.size()}}));

  // This full pass stores the tree that the next edit builds on; without it the edit would be
  // answered like the first one.
  ASSERT_TRUE(highlights("/e/b.rs", before).ok);
  auto inc = edit("/e/b.rs", after, ins);
  ASSERT_TRUE(inc.ok) << inc.json;
  auto j = parsed(inc);
  EXPECT_EQ(j["supported"], true);
  // A null language marks an incremental answer: the caller already knows the language from the
  // full pass.
  EXPECT_TRUE(j["language"].is_null());
  ASSERT_TRUE(j["changedRange"].is_object());
  bool has_let = false;
  // The inserted keyword sits at bytes 12 to 15 of the new text, so finding it there shows that
  // the tokens use offsets after the edit.
  for (const auto& t : j["tokens"])
    has_let = has_let || (t["startByte"] == 12 && t["endByte"] == 15 && t["capture"] == "keyword");
  EXPECT_TRUE(has_let) << inc.json;

  // After forget_syntax_state the key starts again.
  EXPECT_EQ(call(ms, "forget_syntax_state", Json{{"path", "/e/b.rs"}}).json, "null");
  // Forgetting a path that was not highlighted succeeds in the same way.
  EXPECT_EQ(call(ms, "forget_syntax_state", Json{{"path", "/never"}}).json, "null");
  auto again = parsed(edit("/e/b.rs", after, ins));
  EXPECT_EQ(again["language"], "Rust");
  EXPECT_EQ(again["changedRange"]["startByte"], 0);

  // Unsupported key: the unsupported reply, changedRange null.
  EXPECT_EQ(edit("doc-9", after, ins).json, kUnsupported);

  // A second full pass under another language rebuilds the entry.
  ASSERT_TRUE(highlights("/e/c.txt", "const a = 1;", Json{{"languageOverride", "JavaScript"}}).ok);
  // The path is unchanged and just the override differs. The built-in type capture asked for below
  // shows that the text was parsed anew as TypeScript and not with the stored JavaScript state.
  auto ts = parsed(highlights("/e/c.txt", "const a: number = 1;", Json{{"languageOverride", "TypeScript"}}));
  EXPECT_EQ(ts["language"], "TypeScript");
  bool has_builtin_type = false;
  for (const auto& t : ts["tokens"]) has_builtin_type = has_builtin_type || t["capture"] == "type.builtin";
  EXPECT_TRUE(has_builtin_type);
}

TEST_F(SyntaxCommands, EditArgumentForms) {
  ASSERT_TRUE(highlights("/f/a.rs", "fn a() {}\n").ok);
  // An edit may also be an object with named fields, where unknown members are ignored. It inserts
  // one byte after "fn a", at offset 4.
  Json object = {{"startByte", 4}, {"oldEndByte", 4}, {"newEndByte", 5}, {"startRow", 0}, {"startCol", 4},
                 {"oldEndRow", 0}, {"oldEndCol", 4}, {"newEndRow", 0}, {"newEndCol", 5}, {"extra", "ignored"}};
  auto accepted = edit("/f/a.rs", "fn ab() {}\n", object);
  EXPECT_TRUE(accepted.ok) << accepted.json;

  struct Case {
    Json edit;
    const char* error;
  };
  Json no_col = object;
  no_col.erase("newEndCol");
  // These edits fail while the arguments are being read. A list needs exactly nine unsigned
  // integers, and an object needs its nine fields; the message names the argument, the command and
  // the reason.
  const Case cases[] = {
      {Json{1, 2, 3, 4, 5, 6, 7, 8},
       "invalid args `edit` for command `apply_syntax_edit`: invalid length 8, expected struct SyntaxEdit with 9 elements"},
      {no_col, "invalid args `edit` for command `apply_syntax_edit`: missing field `newEndCol`"},
      {Json{1, 2, 3, 4, 5, 6, 7, 8, -9},
       "invalid args `edit` for command `apply_syntax_edit`: invalid value: integer `-9`, expected u64"},
      {Json{1, 2, 3, 4, 5, 6, 7, 8, 1.5},
       "invalid args `edit` for command `apply_syntax_edit`: invalid type: floating point `1.5`, expected u64"},
      {Json("x"), "invalid args `edit` for command `apply_syntax_edit`: invalid type: string \"x\", expected struct SyntaxEdit"},
  };
  for (const auto& c : cases) {
    auto a = edit("/f/a.rs", "fn abc() {}\n", c.edit);
    EXPECT_FALSE(a.ok);
    // A rejection is itself JSON text, a quoted string, so it is parsed before the comparison.
    EXPECT_EQ(Json::parse(a.json), c.error) << c.edit.dump();
  }
  auto missing = call(ms, "get_syntax_highlights", Json{{"path", "/f/a.rs"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(Json::parse(missing.json),
            "invalid args `source` for command `get_syntax_highlights`: command get_syntax_highlights missing "
            "required key source");
  // A negative offset is refused even though the text is empty and no token could be selected.
  auto negative = call(ms, "get_syntax_highlights", Json{{"path", "/f/a.rs"}, {"source", ""}, {"startByte", -1}});
  EXPECT_FALSE(negative.ok);
}

TEST_F(SyntaxCommands, BadEditIsRefusedAndTheNextRequestStartsAfresh) {
  const std::string text = "fn a() {}\n";
  struct Case {
    const char* what;
    Json edit;
    std::string new_source;
  };
  // The old text has 10 bytes and the new one 11. The last case claims two inserted bytes, from 3
  // to 5, while the texts differ by one. The huge values would overflow if they were added before
  // being checked against the lengths.
  const Case cases[] = {
      {"offsets past the texts", Json{3, 4000, 5000, 0, 3, 0, 4000, 0, 5000}, "fn ab() {}\n"},
      {"start after the ends", Json{5, 3, 4, 0, 5, 0, 3, 0, 4}, "fn ab() {}\n"},
      {"rows that do not fit the bytes", Json{3, 3, 4, 7, 3, 7, 3, 7, 4}, "fn ab() {}\n"},
      {"huge numbers", Json{1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63, 0, 0, 0, 0, 0}, "fn ab() {}\n"},
      {"lengths that disagree", Json{3, 3, 5, 0, 3, 0, 3, 0, 5}, "fn ab() {}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores a known state before each case, since the previous round left the entry with a
    // different text.
    ASSERT_TRUE(highlights("/g/a.rs", text).ok);
    auto bad = edit("/g/a.rs", c.new_source, c.edit);
    EXPECT_FALSE(bad.ok);
    // Looks for the prefix at position 0 alone; the detail after it depends on the case.
    EXPECT_EQ(Json::parse(bad.json).get<std::string>().rfind("invalid syntax edit: ", 0), 0u) << bad.json;
    // The next edit parses its text from scratch: the whole text is its range.
    auto next = edit("/g/a.rs", "fn abc() {}\n", Json{5, 5, 6, 0, 5, 0, 5, 0, 6});
    ASSERT_TRUE(next.ok) << next.json;
    // The edit is well formed for the 11-byte text just refused and would allow an incremental
    // answer. The full range of 12 bytes shows that the refusal dropped the old tree.
    EXPECT_EQ(parsed(next)["changedRange"], (Json{{"startByte", 0}, {"endByte", 12}}));
  }
}

TEST_F(SyntaxCommands, RequestsOfOneKeyRunInArrivalOrder) {
  // A long full pass, then an edit sent at once: the edit must see the full pass's tree.
  std::string big;
  // Large enough that the first parse is still running when both requests have been sent, which
  // the timeout check below relies on.
  for (int i = 0; i < 20000; ++i) big += "fn f" + std::to_string(i) + "() { let v = 1; }\n";
  // Each reply keeps a reference to its promise, so both promises must live until their answers
  // have arrived.
  std::promise<testing_support::Answer> full_done, edit_done;
  // Unlike call(), this returns without waiting for the answer, so that the second request can
  // arrive while the first is at work.
  auto send = [&](const std::string& name, Json args, std::promise<testing_support::Answer>& p) {
    CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.caller_label = "main";
    c.reply = std::make_unique<testing_support::PromiseReply>(p);
    ASSERT_TRUE(dispatch_command(ms, std::move(c)));
  };
  std::string after = "fn x() {}\n" + big;
  send("get_syntax_highlights", Json{{"path", "/o/a.rs"}, {"source", big}}, full_done);
  // Inserts the 10 bytes of "fn x() {}" and its newline at the very start. Because of that newline
  // the new end is row 1, column 0.
  send("apply_syntax_edit",
       Json{{"path", "/o/a.rs"}, {"newSource", after}, {"edit", Json{0, 0, 10, 0, 0, 0, 0, 1, 0}}}, edit_done);
  auto edit_answer = edit_done.get_future();
  // A wait of zero seconds just asks whether the answer is there yet.
  auto full_answer = full_done.get_future();
  // dispatch_command has returned while the parse still runs: it is not on the caller's thread.
  EXPECT_EQ(full_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  auto e = edit_answer.get();
  auto f = full_answer.get();
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(e.ok) << e.json;
  auto j = Json::parse(e.json);
  EXPECT_TRUE(j["language"].is_null());  // an incremental reply, not a fresh parse
  // A range that ends before the end of the text shows that the edit reused the tree of the full
  // pass.
  EXPECT_LT(j["changedRange"]["endByte"].get<std::uint64_t>(), after.size());
}

}  // namespace
}  // namespace zv
