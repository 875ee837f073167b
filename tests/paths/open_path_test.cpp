/*
 * Checks how typed text becomes the path of a file to open, and which completions are offered for
 * it. The small steps come first: splitting, expanding the tilde, normalizing and correcting
 * letter case. Resolving and completing are then tested on real temporary folders that play the
 * home folder. The case correction runs on a listing held in memory, because it needs a file
 * system that ignores case and a record of what was read.
 */
#include "fileio/open_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_files.hpp"
#include "platform/dir_list.hpp"

namespace zv {
namespace {

namespace fs = std::filesystem;

// A fresh folder that plays the home folder; removed afterwards.
class TempHome {
 public:
  const std::string& path() const { return root_; }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  // Also called with "Data/notes.txt" when no such folder has been made, so it relies on
  // write_file to create the parents.
  void file(const std::string& rel) const { testing_support::write_file(at(rel), "x"); }
  void dir(const std::string& rel) const { fs::create_directories(at(rel)); }
  // The target comes first and is stored as given. It may be relative or missing, which the loop
  // and dangling link tests depend on.
  void link(const std::string& target, const std::string& rel) const { fs::create_symlink(target, at(rel)); }

 private:
  // Must stay above root_: members are initialized in declaration order, and root_ reads the path
  // from this one.
  testing_support::TempDir dir_{"zv-paths"};
  std::string root_ = dir_.path().string();
};

// Either slash counts as a separator, and the last one stays with the head, so head plus tail
// gives the input back. "a/b\c" splits into "a/b\" and "c".
TEST(SplitAtLastSeparator, Cases) {
  struct Case {
    const char* text;
    const char* head;
    const char* tail;
  } cases[] = {
      {"", "", ""},
      {"a.txt", "", "a.txt"},
      {"~", "", "~"},
      {"/", "/", ""},
      {"~/Do", "~/", "Do"},
      {"a/b\\c", "a/b\\", "c"},
      {"a\\b/c", "a\\b/", "c"},
      {"dir/", "dir/", ""},
      {"//x", "//", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto [head, tail] = split_at_last_separator(c.text);
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(tail, c.tail);
  }
}

TEST(ExpandTilde, Cases) {
  // Both results are absolute folders with forward slashes. "~//\" collapses to "/h/u", while
  // "~/Docs/" keeps its trailing slash as "/h/u/Docs/". Without a home folder, the heads that
  // start with a separator are the ones that still work.
  const std::optional<std::string> home = "/h/u";
  const std::optional<std::string> none;
  struct Case {
    const char* head;
    std::optional<std::string> with_home;
    std::optional<std::string> without_home;
  } cases[] = {
      {"", "/h/u", std::nullopt},
      {"~/", "/h/u", std::nullopt},
      {"~\\", "/h/u", std::nullopt},
      {"~//\\", "/h/u", std::nullopt},
      {"~/Docs/", "/h/u/Docs/", std::nullopt},
      {"~\\Docs\\x\\", "/h/u/Docs/x/", std::nullopt},
      // A folder whose name begins with a tilde is an ordinary relative name.
      {"~foo/", "/h/u/~foo/", std::nullopt},
      {"docs/", "/h/u/docs/", std::nullopt},
      {"/etc/", "/etc/", "/etc/"},
      {"\\etc\\", "/etc/", "/etc/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(expand_tilde(c.head, home), c.with_home);
    EXPECT_EQ(expand_tilde(c.head, none), c.without_home);
  }
}

// Works on the text alone. In "a/../../b" the first ".." cancels "a" and the second has nothing
// left to remove, so it stays: "../b". In an absolute path such a ".." is dropped, because nothing
// lies above the root.
TEST(NormalizeTypedPath, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/data/notes.txt", "/data/notes.txt"},
      {"/data/../data/./notes.txt", "/data/notes.txt"},
      {"/../notes.txt", "/notes.txt"},
      {"/../../..", "/"},
      {"//data///x//", "/data/x"},
      {"/a/b/../../c", "/c"},
      {"a/../../b", "../b"},
      {"../../x", "../../x"},
      {"./x", "x"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_typed_path(c.in), c.out);
  }
}

// A file system whose names match ignoring letter case, as listings see it.
struct FakeFolders {
  std::map<std::string, std::vector<std::string>> folders;
  // Counts requests for each folder, including those that fail.
  std::map<std::string, int> listed;
  // Counts the names handed to the callback, including the one at which it stopped.
  int entries_seen = 0;

  FolderLister lister() {
    // The function captures this object, so it must not be used after the FakeFolders is gone.
    return [this](const std::string& dir, const std::function<bool(std::string_view)>& on_entry) -> Result<void> {
      ++listed[dir];
      // Uses find and not operator[], which would create the missing folder and turn the error
      // into an empty listing.
      auto it = folders.find(dir);
      if (it == folders.end()) return make_error("Permission denied (os error 13)");
      for (const auto& name : it->second) {
        ++entries_seen;
        // False from the callback ends the listing early; that is how the search avoids reading
        // the rest of a large folder.
        if (!on_entry(name)) break;
      }
      return {};
    };
  }
};

TEST(RebuildPathCase, UsesTheNamesTheListingHolds) {
  FakeFolders fake;
  fake.folders["/"] = {"bin", "Data", "Uni"};
  // For "/data/notes.txt" the root gives "Data". Here "Notes.md" doesn't match, "NOTES.TXT" is the
  // first that does, and "notes.Txt" comes too late, so the order of this list decides the result.
  fake.folders["/Data"] = {"Notes.md", "NOTES.TXT", "notes.Txt", "Both"};
  fake.folders["/Data/Both"] = {"A.txt", "a.txt"};
  fake.folders["/Uni"] = {"\xC4\xB0ndex.txt"};  // "İndex.txt"
  fake.folders["/Data/NOTES.TXT"] = {};
  struct Case {
    const char* typed;
    const char* rebuilt;
  } cases[] = {
      // The first case-insensitive match in listing order wins.
      {"/data/notes.txt", "/Data/NOTES.TXT"},
      // An exact name beats an earlier case-insensitive one.
      {"/data/Both/a.txt", "/Data/Both/a.txt"},
      {"/DATA/BOTH/A.TXT", "/Data/Both/A.txt"},
      // Nothing matches: the typed name stays.
      {"/data/missing.txt", "/Data/missing.txt"},
      // Full Unicode lower-casing: "İ" lower-cases to "i" and a combining dot.
      {"/uni/i\xCC\x87ndex.TXT", "/Uni/\xC4\xB0ndex.txt"},
      // A folder that cannot be listed keeps the typed names below it.
      {"/locked/Inner/x", "/locked/Inner/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(rebuild_path_case(c.typed, fake.lister()), c.rebuilt);
  }
}

TEST(RebuildPathCase, ListsEachFolderOnceAndStopsAtTheExactName) {
  FakeFolders fake;
  fake.folders["/"] = {"a", "x", "y", "z"};
  fake.folders["/a"] = {"B", "b", "c", "d", "e"};
  // "B" already matches "b" when case is ignored, yet the reading has to go on, since an exact
  // name may follow. It does, as the second entry, and ends the search.
  EXPECT_EQ(rebuild_path_case("/a/b", fake.lister()), "/a/b");
  EXPECT_EQ(fake.listed["/"], 1);
  EXPECT_EQ(fake.listed["/a"], 1);
  // "a" is the first of "/", "b" the second of "/a": the rest is never read.
  EXPECT_EQ(fake.entries_seen, 3);
}

TEST(ResolveOpenPath, Resolves) {
  TempHome home;
  home.file("a.txt");
  home.file("Data/notes.txt");
  home.file("Data/sub/deep.txt");
  home.file("~tilde/t.txt");
  // A file whose whole name is one quote, to show that quotes are removed in pairs.
  home.file("\"");
  home.link(home.at("Data/sub"), "linkdir");
  home.link(home.at("Data/notes.txt"), "link.txt");
  const auto h = home.path();
  // Blanks are trimmed outside the quotes, then one pair of quotes is removed, then blanks inside
  // are trimmed. Blanks include the ideographic and the no-break space. Backslashes separate
  // folders just like slashes, even when both are mixed or doubled.
  struct Case {
    std::string input;
    std::string resolved;
  } cases[] = {
      {h + "/Data/notes.txt", h + "/Data/notes.txt"},
      {"  \"" + h + "/Data/notes.txt\"\t ", h + "/Data/notes.txt"},
      {"\" " + h + "/Data/notes.txt \"", h + "/Data/notes.txt"},
      {"\xE3\x80\x80" + h + "/a.txt\xC2\xA0", h + "/a.txt"},
      {h + "/Data/../Data/./notes.txt", h + "/Data/notes.txt"},
      {h + "//Data\\\\notes.txt", h + "/Data/notes.txt"},
      {"/.." + h + "/a.txt", h + "/a.txt"},
      {"~/a.txt", h + "/a.txt"},
      {"~\\a.txt", h + "/a.txt"},
      {"~/\\/a.txt", h + "/a.txt"},
      {"a.txt", h + "/a.txt"},
      {"Data\\sub/deep.txt", h + "/Data/sub/deep.txt"},
      {"~tilde/t.txt", h + "/~tilde/t.txt"},
      // A lone quote is kept, and names a file.
      {"\"", h + "/\""},
      // Links are not resolved away.
      {"link.txt", h + "/link.txt"},
      // ".." removes the typed name before it, even when that name is a link
      // (linkdir points into Data/sub; its ".." would be Data).
      {"linkdir/../a.txt", h + "/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = resolve_open_path(c.input, h);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.resolved);
  }
}

TEST(ResolveOpenPath, Messages) {
  TempHome home;
  home.file("a.txt");
  home.dir("Data");
  // Two links that point at each other: following either never ends, so the system reports error
  // 40 instead of a missing file.
  home.link("loop2", "loop1");
  home.link("loop1", "loop2");
  const auto h = home.path();
  struct Case {
    std::string input;
    std::optional<std::string> home;
    std::string message;
  } cases[] = {
      {"", h, "Type the path of a file to open."},
      {" \t\n ", h, "Type the path of a file to open."},
      {"\"   \"", h, "Type the path of a file to open."},
      {"\"\"", h, "Type the path of a file to open."},
      {"~", h, h + " is a folder. Zorvane opens files."},
      {"~/", h, h + " is a folder. Zorvane opens files."},
      {"Data", h, h + "/Data is a folder. Zorvane opens files."},
      {"Data/.", h, h + "/Data is a folder. Zorvane opens files."},
      {"missing.txt", h, "File not found: " + h + "/missing.txt"},
      {"Nope/x.txt", h, "File not found: " + h + "/Nope/x.txt"},
      // A folder on the way that is a file: not found, like a missing folder.
      {"a.txt/b", h, "File not found: " + h + "/a.txt/b"},
      {"a.txt/b/c.txt", h, "File not found: " + h + "/a.txt/b/c.txt"},
      {"loop1", h, "Can't open " + h + "/loop1: Too many levels of symbolic links (os error 40)"},
      // The letter case is exact on this file system: another case is not found.
      {"A.TXT", h, "File not found: " + h + "/A.TXT"},
      {"a.txt", std::nullopt, "Can't tell where your home folder is. Type the full path."},
      {"~", std::nullopt, "Can't tell where your home folder is. Type the full path."},
      {"~/a.txt", std::nullopt, "Can't tell where your home folder is. Type the full path."},
      {"~\\a.txt", std::nullopt, "Can't tell where your home folder is. Type the full path."},
      // A NUL would cut the path short and name another file.
      {"a.txt" + std::string(1, '\0') + "x", h,
       "Can't open " + h + "/a.txt" + std::string(1, '\0') + "x: Invalid argument (os error 22)"},
      {h + std::string(1, '\0') + "/a.txt", h,
       "Can't open " + h + std::string(1, '\0') + "/a.txt: Invalid argument (os error 22)"},
      // Nothing typed is told before the missing home folder.
      {"  ", std::nullopt, "Type the path of a file to open."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = resolve_open_path(c.input, c.home);
    ASSERT_FALSE(r.ok()) << *r;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(ResolveOpenPath, AbsolutePathNeedsNoHome) {
  TempHome home;
  home.file("Data/notes.txt");
  // No home folder is passed, so this fails if one is asked for before looking at whether the path
  // is absolute.
  auto r = resolve_open_path(home.at("Data/notes.txt"), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, home.at("Data/notes.txt"));
}

// Needs a file system that tells letter case apart, as the names differ in nothing else. An exact
// spelling must come back as typed and not be swapped for its neighbour.
TEST(ResolveOpenPath, ExactCaseKeptWhenBothSpellingsExist) {
  TempHome home;
  home.file("Mixed/Case.txt");
  home.file("Mixed/case.txt");
  home.file("mixed/CASE.txt");
  for (const char* typed : {"Mixed/Case.txt", "Mixed/case.txt", "mixed/CASE.txt"}) {
    SCOPED_TRACE(typed);
    auto r = resolve_open_path(typed, home.path());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, home.at(typed));
  }
}

TEST(ResolveOpenPath, ReadsHomeFromTheEnvironment) {
  TempHome home;
  home.file("a.txt");
  const testing_support::ScopedEnv env({{"HOME", home.path()}});
  EXPECT_EQ(read_home_folder(), home.path());
  // The form without a home argument reads HOME itself on each call, so it follows the changes
  // made below.
  auto r = resolve_open_path("a.txt");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, home.at("a.txt"));
  // An empty HOME is treated like an unset one. Taken literally, it would turn "a.txt" into
  // "/a.txt" in the root folder.
  setenv("HOME", "", 1);
  EXPECT_EQ(read_home_folder(), std::nullopt);
  unsetenv("HOME");
  EXPECT_EQ(read_home_folder(), std::nullopt);
  EXPECT_EQ(resolve_open_path("a.txt").error(), "Can't tell where your home folder is. Type the full path.");
}

TEST(ResolveOpenPath, BadBytesShownAsReplacementCharacter) {
  TempHome home;
  home.file("bad\xFF.txt");
  // The lookup uses the raw byte 0xFF, or the file would not be found. The replacement character
  // is put in afterwards, for the reply, and in the same way for the error message below.
  auto r = resolve_open_path("bad\xFF.txt", home.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, home.at("bad\xEF\xBF\xBD.txt"));
  auto missing = resolve_open_path("gone\xFE", home.path());
  EXPECT_EQ(missing.error(), "File not found: " + home.at("gone\xEF\xBF\xBD"));
}

// A copy of a completion that can be compared and printed, so that whole lists can be checked in
// one expectation.
struct Entry {
  std::string name;
  std::string text;
  bool is_dir;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries(const std::vector<PathCompletion>& list) {
  std::vector<Entry> out;
  for (const auto& c : list) out.push_back({c.name, c.text, c.is_dir});
  return out;
}

// The test library finds this by its name and namespace. Without it a failed comparison would
// print raw bytes instead of the names.
void PrintTo(const Entry& e, std::ostream* os) { *os << "{" << e.name << ", " << e.text << ", " << e.is_dir << "}"; }

TEST(CompletePath, Cases) {
  TempHome home;
  home.dir("Documents");
  home.file("Download.txt");
  home.file("docs.md");
  home.file(".hidden");
  home.dir(".config");
  home.file("apple");
  home.file("\xC3\x84rger.txt");  // "Ärger.txt"
  home.file("Documents/inner.txt");
  // A link to a folder is offered as a folder, while the dangling link below has no target to look
  // at and is offered as a file.
  home.link(home.at("Documents"), "doclink");
  home.link(home.at("gone"), "dangling");
  const auto h = home.path();
  // Folders come first, then files, each by lower-cased name; "Ärger.txt" is last because its
  // first byte is above the ASCII letters. Names that begin with a dot show up when the typed part
  // begins with one. A missing folder, a file used as a folder or a NUL in the path gives an empty
  // list.
  struct Case {
    std::string input;
    std::vector<Entry> expected;
  } cases[] = {
      {"~", {{"~", "~/", true}}},
      {"~/Do",
       {{"doclink", "~/doclink/", true}, {"Documents", "~/Documents/", true}, {"docs.md", "~/docs.md", false},
        {"Download.txt", "~/Download.txt", false}}},
      // The separator that was typed is the one added after a folder.
      {"~\\DOC", {{"doclink", "~\\doclink\\", true}, {"Documents", "~\\Documents\\", true},
                  {"docs.md", "~\\docs.md", false}}},
      {"",
       {{"doclink", "doclink/", true}, {"Documents", "Documents/", true}, {"apple", "apple", false},
        {"dangling", "dangling", false}, {"docs.md", "docs.md", false}, {"Download.txt", "Download.txt", false},
        {"\xC3\x84rger.txt", "\xC3\x84rger.txt", false}}},
      {".", {{".config", ".config/", true}, {".hidden", ".hidden", false}}},
      {".h", {{".hidden", ".hidden", false}}},
      {"\xC3\xA4r", {{"\xC3\x84rger.txt", "\xC3\x84rger.txt", false}}},
      {"Documents/", {{"inner.txt", "Documents/inner.txt", false}}},
      {"~/Documents//in", {{"inner.txt", "~/Documents//inner.txt", false}}},
      {h + "/ap", {{"apple", h + "/apple", false}}},
      {h + "/Documents/", {{"inner.txt", h + "/Documents/inner.txt", false}}},
      {"zzz", {}},
      {"missing/", {}},
      {"apple/", {}},
      {h + "/missing/x", {}},
      {h + std::string(1, '\0') + "/a", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The text is what was typed up to the last separator plus the name found, so
    // "~/Documents//in" keeps its double slash and the tilde is not expanded.
    EXPECT_EQ(entries(complete_path(c.input, h)), c.expected);
  }
}

// Without a home folder, relative and tilde inputs have nowhere to look and give an empty list,
// not an error.
TEST(CompletePath, WithoutHomeOnlyAbsoluteFoldersList) {
  TempHome home;
  home.file("apple");
  EXPECT_TRUE(complete_path("~", std::nullopt).empty());
  EXPECT_TRUE(complete_path("", std::nullopt).empty());
  EXPECT_TRUE(complete_path("~/a", std::nullopt).empty());
  EXPECT_TRUE(complete_path("rel/a", std::nullopt).empty());
  EXPECT_EQ(entries(complete_path(home.at("a"), std::nullopt)),
            (std::vector<Entry>{{"apple", home.at("apple"), false}}));
}

TEST(CompletePath, SortsThenKeepsTheFirstFifty) {
  TempHome home;
  // 30 folders and 50 files, created in an order unrelated to the expected one,
  // with mixed letter case so that byte order and lower-cased order differ.
  std::vector<std::string> dirs, files;
  // 7 and 30 share no factor, so (i * 7) % 30 gives each number from 00 to 29 once, out of order:
  // "dir00", "Dir07", "dir14" and so on.
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%cir%02d", i % 2 ? 'D' : 'd', (i * 7) % 30);
    dirs.push_back(name);
  }
  // The same with 13 and 50: "File00", "file13", "file26". The capital falls on every third name,
  // so a sort by bytes would put those ahead of the rest.
  for (int i = 0; i < 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%cile%02d", i % 3 ? 'f' : 'F', (i * 13) % 50);
    files.push_back(name);
  }
  // Files are created before folders, so creation order can't produce the expected order by
  // itself.
  for (const auto& f : files) home.file(f);
  for (const auto& d : dirs) home.dir(d);
  auto got = complete_path("", home.path());
  // There are 80 entries and the limit leaves 50. Stops the test on failure, since the loops below
  // index up to 49.
  ASSERT_EQ(got.size(), kMaxPathCompletions);
  for (int i = 0; i < 30; ++i) {
    char want[16];
    std::snprintf(want, sizeof want, "dir%02d", i);
    EXPECT_TRUE(got[i].is_dir);
    EXPECT_EQ(unicode_lower(got[i].name), want) << i;
  }
  // After 30 folders there is room for files 00 to 19. Cutting the list before sorting would let
  // later numbers in and leave gaps here.
  for (int i = 0; i < 20; ++i) {
    char want[16];
    std::snprintf(want, sizeof want, "file%02d", i);
    EXPECT_FALSE(got[30 + i].is_dir);
    EXPECT_EQ(unicode_lower(got[30 + i].name), want) << i;
  }
}

TEST(CompletePath, PrefixFirstThenListingOrderForEqualNames) {
  TempHome home;
  for (const char* f : {"abc", "ab", "ReadMe", "README", "readme", "ab-"}) home.file(f);
  std::vector<std::string> listing;
  // Reads the real listing order, which depends on the file system and can't be written down in
  // the test.
  ASSERT_TRUE(platform::list_dir(home.path(), [&](std::string_view n) {
    listing.emplace_back(n);
    return true;
  }).ok());
  // The three spellings become equal when lower-cased, so the sort has nothing to tell them apart
  // by and must keep them in listing order.
  std::vector<std::string> readmes;
  for (const auto& n : listing)
    if (unicode_lower(n) == "readme") readmes.push_back(n);

  auto got = complete_path("", home.path());
  std::vector<std::string> names;
  for (const auto& c : got) names.push_back(c.name);
  // A name that is the start of another goes first, so "ab" leads; "-" has a lower byte than "c",
  // which puts "ab-" before "abc".
  std::vector<std::string> expected = {"ab", "ab-", "abc"};
  expected.insert(expected.end(), readmes.begin(), readmes.end());
  EXPECT_EQ(names, expected);
}

TEST(CompletePath, BadBytesInNames) {
  TempHome home;
  home.file("bad\xFF.txt");
  // The name is given with the replacement character in both the name and the text, because the
  // raw byte is not valid UTF-8.
  EXPECT_EQ(entries(complete_path("b", home.path())),
            (std::vector<Entry>{{"bad\xEF\xBF\xBD.txt", "bad\xEF\xBF\xBD.txt", false}}));
}

// The result can be longer than the input: "İ" is two bytes and becomes three, so code that uses
// this must not assume equal lengths. Invalid bytes are replaced as well, which means that names
// differing just in such bytes compare as equal.
TEST(UnicodeLower, FullMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC.txt", "abc.txt"},
      {"\xC3\x84RGER", "\xC3\xA4rger"},
      {"\xC4\xB0", "i\xCC\x87"},  // "İ" → "i" + combining dot above
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unicode_lower(c.in), c.out);
  }
}

}  // namespace
}  // namespace zv
