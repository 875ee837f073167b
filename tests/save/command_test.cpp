// save_file through the command table: argument errors with their exact
// texts, both record forms, and the reply text.
#include <gtest/gtest.h>

#include "../core/fake_app.hpp"
#include "../support/dispatch_call.hpp"
#include "app.hpp"
#include "commands/bridge.hpp"
#include "fileio/replace_file.hpp"
#include "save_test_util.hpp"
#include "state.hpp"
#include "util/strict_json.hpp"

namespace zv {
namespace {

using namespace savetest;

// Runs save_file by name with JSON arguments, as a caller of the command table would. The managed
// state lasts for one test, so a document opened in it is still known to the next call of that
// test.
struct SaveCommand : ::testing::Test {
  ManagedState ms;
  testing::FakeApp app;
  Scratch scratch;

  // Returns whether the command succeeded and its JSON text, which is the reply on success and the
  // quoted error message otherwise. The arguments must parse: they are moved out even after a
  // failed expectation.
  std::pair<bool, std::string> call(const std::string& args_json) {
    auto parsed = parse_strict_json(args_json);
    EXPECT_TRUE(parsed.ok()) << args_json;
    auto a = testing_support::call(ms, "save_file", std::move(*parsed), "main", &app);
    return {a.ok, a.json};
  }
  std::string q(const std::string& s) { return to_json_text(Json(s)); }
};

TEST_F(SaveCommand, ArgumentErrors) {
  const std::string p = q(scratch.path("x.txt"));
  const std::string w = "invalid args `{}` for command `save_file`: ";
  // Puts the key into the braces of the template and appends the reason. For "path" the text
  // starts: invalid args `path` for command `save_file`. The result is quoted because errors come
  // back as JSON strings.
  auto with_key = [&](const std::string& key, const std::string& reason) {
    std::string t = w;
    t.replace(t.find("{}"), 2, key);
    return q(t + reason);
  };
  struct Case {
    std::string args;
    std::string text;
  } cases[] = {
      {"{}", with_key("path", "command save_file missing required key path")},
      {"{\"path\":" + p + "}", with_key("content", "command save_file missing required key content")},
      {"{\"path\":" + p + ",\"content\":\"\",\"window\":[1]}",
       with_key("window", "invalid length 1, expected struct SaveWindow with 4 elements")},
      {"{\"path\":" + p + ",\"content\":\"\",\"format\":{\"encoding\":\"latin1\",\"lineEnding\":\"LF\"}}",
       with_key("format",
                "unknown variant `latin1`, expected one of `utf-8`, `utf-8-bom`, `utf-16le`, `utf-16be`, "
                "`utf-16le-nobom`, `utf-16be-nobom`, `windows-1252`")},
      {"{\"path\":" + p + ",\"content\":\"\",\"options\":[1]}",
       with_key("options", "invalid type: integer `1`, expected a boolean")},
      {"{\"path\":" + p + ",\"content\":\"\",\"expectedBaseline\":{\"stamp\":1,\"lossy\":false}}",
       with_key("expectedBaseline", "invalid type: integer `1`, expected a string")},
  };
  for (const auto& c : cases) {
    auto [ok, text] = call(c.args);
    EXPECT_FALSE(ok) << c.args;
    EXPECT_EQ(text, c.text) << c.args;
  }
  // Four of the cases give a valid path and content, so a save that ran before all arguments were
  // checked would have left the file here.
  EXPECT_FALSE(file_exists(scratch.path("x.txt")));
}

TEST_F(SaveCommand, SavesWithArrayFormsAndRepliesInOrder) {
  const std::string path = scratch.path("doc.txt");
  auto [ok, text] = call("{\"path\":" + q(path) +
                         ",\"content\":\"a\\nb\",\"window\":null,\"format\":[\"utf-16be\",{\"CRLF\":null}],"
                         "\"options\":[],\"expectedBaseline\":[\"absent\",false]}");
  ASSERT_TRUE(ok) << text;
  // The "\n" of the content becomes "\r\n" on disk, as the format asks. That is 4 characters of 2
  // bytes plus the 2-byte mark, the sizeBytes of 10 expected below.
  EXPECT_EQ(read_file(path), std::string("\xFE\xFF", 2) + utf16be("a\r\nb"));
  auto md = read_file_metadata(path);
  ASSERT_TRUE(md);
  // Compared as text, not as parsed JSON, so the order of the keys is checked too. The stamp is
  // worked out from the size and time of the file on disk.
  EXPECT_EQ(text, R"({"encoding":"UTF-16 BE","encodingId":"utf-16be","hasBom":true,"lineEnding":"CRLF","sizeBytes":10,)"
                  R"("window":null,"baseline":{"stamp":")" +
                      file_stamp(md->identity.size, md->identity.modified) + R"(","lossy":false}})");

  // Saved again with the stamp it was given back, as a window of the open file.
  auto opened = open_document([](const std::string&, std::string) {}, ms.state.documents, path);
  ASSERT_TRUE(opened.ok());
  // The content is only the new second line; the first comes from what was opened above. The stamp
  // must match the file as it now stands, and lossy set to true does not stop the save.
  auto [ok2, text2] = call("{\"path\":" + q(path) + ",\"content\":\"B\",\"window\":[1,2,[\"b\"]]," +
                           "\"expectedBaseline\":{\"stamp\":" + q(opened->baseline.stamp) + ",\"lossy\":true}}");
  ASSERT_TRUE(ok2) << text2;
  // No format was passed this time, yet the byte order mark, the encoding and the CRLF ending are
  // kept.
  EXPECT_EQ(read_file(path), std::string("\xFE\xFF", 2) + utf16be("a\r\nB"));
  auto j = Json::parse(text2);
  // The reply holds the window's lines as saved, "B", not the "b" that was sent along.
  EXPECT_EQ(j["window"]["regionLines"], Json::array({"B"}));
  EXPECT_EQ(j["window"]["lineCount"], 2);
  EXPECT_EQ(j["lineEnding"], "CRLF");
}

}  // namespace
}  // namespace zv
