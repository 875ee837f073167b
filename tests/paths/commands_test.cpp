/*
 * Calls the language and path commands directly, without the bridge, and compares the JSON they
 * produce with exact text. Detection goes from path and optional override to a scored result and
 * then to JSON; a hand-made result covers the score that JSON can't express. The path commands run
 * against a temporary home folder, so HOME must be set before they are called.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/lang_commands.hpp"
#include "commands/path_commands.hpp"
#include "../support/temp_files.hpp"

namespace zv {
namespace {

TEST(DetectLanguageCommand, RepliesInKeyOrderWithShortFloats) {
  struct Case {
    const char* path;
    // No value means detect from the path. An empty string is still an override: it is returned as
    // the language with confidence 1.0, and so is a name nobody knows, such as "Klingon".
    std::optional<std::string> override_language;
    const char* reply;
  } cases[] = {
      {"/src/app/main.py", std::nullopt,
       R"({"language":"Python","confidence":0.95,"candidates":[{"language":"Python","confidence":0.95}]})"},
      {"C:\\Data\\notes.TXT", std::nullopt,
       R"({"language":"Plain Text","confidence":0.95,"candidates":[{"language":"Plain Text","confidence":0.95}]})"},
      // No text sample is read: "h" and "m" always get their default candidates.
      {"/x/a.h", std::nullopt,
       R"({"language":"C","confidence":0.4,"candidates":[{"language":"C","confidence":0.4},{"language":"C++","confidence":0.35},{"language":"Objective-C","confidence":0.25}]})"},
      {"/x/a.m", std::nullopt,
       R"({"language":"Objective-C","confidence":0.5,"candidates":[{"language":"Objective-C","confidence":0.5},{"language":"MATLAB","confidence":0.3}]})"},
      {"/x/a.py", "Go", R"({"language":"Go","confidence":1.0,"candidates":[{"language":"Go","confidence":1.0}]})"},
      {"/x/a.py", "", R"({"language":"","confidence":1.0,"candidates":[{"language":"","confidence":1.0}]})"},
      {"/x/a.py", "Klingon",
       R"({"language":"Klingon","confidence":1.0,"candidates":[{"language":"Klingon","confidence":1.0}]})"},
      // No last component: the whole path is the name.
      {"/", std::nullopt,
       R"({"language":"Plain Text","confidence":0.3,"candidates":[{"language":"Plain Text","confidence":0.3}]})"},
      {"C:\\", std::nullopt,
       R"({"language":"Plain Text","confidence":0.3,"candidates":[{"language":"Plain Text","confidence":0.3}]})"},
      {"/x/a.rs/..", std::nullopt,
       R"({"language":"Plain Text","confidence":0.3,"candidates":[{"language":"Plain Text","confidence":0.3}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = detect_language_work(c.path, c.override_language);
    ASSERT_TRUE(r.ok());
    // The scores are floats, and widening one to double before printing would turn 0.95 into
    // 0.949999988079071. The text comparison catches that.
    EXPECT_EQ(to_json_text(*r), c.reply);
  }
}

TEST(DetectLanguageCommand, NonFiniteScoreWritesNull) {
  LanguageDetection d;
  d.language = "X";
  // JSON has no way to write NaN, so the score becomes null in both places where it appears.
  d.confidence = std::numeric_limits<float>::quiet_NaN();
  d.candidates.push_back({"X", d.confidence});
  EXPECT_EQ(to_json_text(language_detection_json(d)),
            R"({"language":"X","confidence":null,"candidates":[{"language":"X","confidence":null}]})");
}

TEST(PathCommands, RepliesAsJson) {
  const testing_support::TempDir tmp("zv-pathcmd");
  const std::string home = tmp.path().string();
  std::filesystem::create_directories(home + "/Docs");
  testing_support::write_file(home + "/a.txt", "x");
  const testing_support::ScopedEnv env({{"HOME", home}});

  // The blanks around the path are trimmed before the tilde is expanded.
  auto resolved = resolve_open_path_work("  ~/a.txt ");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(to_json_text(*resolved), "\"" + home + "/a.txt\"");

  // A name with no leading slash or tilde is looked up in the home folder, so the message shows
  // the full path.
  auto folder = resolve_open_path_work("Docs");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), home + "/Docs is a folder. Zorvane opens files.");

  EXPECT_EQ(to_json_text(*complete_path_work("~")), R"([{"name":"~","text":"~/","isDir":true}])");
  // An empty input lists the home folder, folders first, and the text stays relative as typed.
  EXPECT_EQ(to_json_text(*complete_path_work("")),
            R"([{"name":"Docs","text":"Docs/","isDir":true},{"name":"a.txt","text":"a.txt","isDir":false}])");
  // A folder that doesn't exist is an empty list and not an error.
  EXPECT_EQ(to_json_text(*complete_path_work("nothing/here")), "[]");
}

}  // namespace
}  // namespace zv
