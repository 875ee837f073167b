// Classification of paths into open items, their JSON form, and the walk over
// launch arguments.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "../support/temp_files.hpp"
#include "langdetect/langdetect.hpp"
#include "open_item.hpp"
#include "util/json.hpp"

namespace zv {
namespace {

// Gives each test its own folder on disk, with helpers that create an entry and return its full
// path.
class TempDir {
 public:
  const std::string& path() const { return path_; }
  // Writes a real file, since classification looks at the disk. The parent folder must already
  // exist for nested names.
  std::string file(const std::string& name, const std::string& content = "x") const {
    std::string p = path_ + "/" + name;
    testing_support::write_file(p, content);
    return p;
  }
  std::string folder(const std::string& name) const {
    std::string p = path_ + "/" + name;
    ::mkdir(p.c_str(), 0755);
    return p;
  }

 private:
  testing_support::TempDir dir_{"zv-open-items"};
  // Members are initialised in declaration order, so path_ has to stay below dir_, which it reads.
  std::string path_ = dir_.path().string();
};

std::string json_of(const OpenItem& it) { return to_json_text(open_item_json(it)); }

TEST(ClassifyOpenPath, KindsByWhatIsOnDisk) {
  TempDir d;
  std::string file = d.file("a.txt");
  std::string folder = d.folder("sub");
  // Taking away the permission bits blocks opening the file for an ordinary user, but its parent
  // folder can still be searched, so the entry is still visible as a regular file.
  std::string locked = d.file("locked.txt");
  ::chmod(locked.c_str(), 0);

  // For a path that does not exist, the parent decides: an existing folder gives NewFile, while an
  // absent folder or a regular file in its place gives Missing.
  struct Case {
    std::string path;
    OpenItem::Kind kind;
  } cases[] = {
      {file, OpenItem::Kind::File},
      {folder, OpenItem::Kind::Folder},
      {locked, OpenItem::Kind::File},  // present but unreadable is still a file
      {d.path() + "/nope/notes.md", OpenItem::Kind::Missing},  // missing folder
      {file + "/under.txt", OpenItem::Kind::Missing},          // parent is a regular file (ENOTDIR)
      {file + "/deeper/under.txt", OpenItem::Kind::Missing},
      {d.path() + "/notes.md", OpenItem::Kind::NewFile},
      {"/", OpenItem::Kind::Folder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_open_path(c.path).kind, c.kind) << c.path;
  }
}

TEST(ClassifyOpenPath, NewFileTakesLanguageAndModeFromTheNameAlone) {
  TempDir d;
  for (std::string name : {"notes.md", "main.rs", "README", "x.h"}) {
    OpenItem it = classify_open_path(d.path() + "/" + name);
    ASSERT_EQ(it.kind, OpenItem::Kind::NewFile) << name;
    // The expected values come from the same detection functions, called with no content, so the
    // test pins agreement between them and the classifier instead of a fixed table of languages.
    LanguageDetection det = guess_language(name, std::nullopt);
    EXPECT_EQ(it.language, det.language) << name;
    EXPECT_EQ(it.mode, editor_mode_name(choose_editor_mode(name, det))) << name;
    EXPECT_EQ(it.baseline.stamp, "absent");
    EXPECT_FALSE(it.baseline.lossy);
  }
  OpenItem md = classify_open_path(d.path() + "/notes.md");
  EXPECT_EQ(md.mode, "markdown");
  // The language is spliced in from the item, so this line checks key order and nesting without
  // fixing the language's name.
  EXPECT_EQ(json_of(md), R"({"kind":"newFile","path":")" + d.path() +
                             R"(/notes.md","mode":"markdown","language":")" + md.language +
                             R"(","baseline":{"stamp":"absent","lossy":false}})");
}

// The rebuild is purely textual: repeated slashes, inner "." names and a trailing slash go, but
// ".." stays, because dropping it could name another folder when a symlink is involved.
TEST(ClassifyOpenPath, PathIsRebuiltWithSingleSeparators) {
  TempDir d;
  d.folder("sub");
  const std::string& base = d.path();
  struct Case {
    std::string in, out;
  } cases[] = {
      {base + "//sub/./", base + "/sub"},
      {base + "/./sub//", base + "/sub"},
      {base + "/sub/../sub", base + "/sub/../sub"},  // ".." names stay
      {"//" + base.substr(1), base},
  };
  for (const auto& c : cases) {
    OpenItem it = classify_open_path(c.in);
    EXPECT_EQ(it.path, c.out) << c.in;
    EXPECT_EQ(it.kind, OpenItem::Kind::Folder) << c.in;
  }
  // A leading "./" survives while later "." names vanish, so "./a/./b//c/" gives "./a/b/c".
  EXPECT_EQ(rebuild_open_path("./a/./b//c/"), "./a/b/c");
  EXPECT_EQ(rebuild_open_path("a/./b"), "a/b");
  EXPECT_EQ(rebuild_open_path("/"), "/");
}

TEST(ClassifyOpenPath, InvalidUtf8InThePathBecomesReplacementInTheText) {
  TempDir d;
  // The byte FF cannot occur in UTF-8, yet it is legal in a Linux file name. The path text shown
  // to the page therefore differs from the name on disk.
  std::string name = "bad\xFF.txt";
  std::string p = d.file(name);
  OpenItem it = classify_open_path(p);
  EXPECT_EQ(it.kind, OpenItem::Kind::File);  // classified on the real bytes
  EXPECT_EQ(it.path, d.path() + "/bad\xEF\xBF\xBD.txt");
}

TEST(OpenItemJson, EachKindIsTaggedWithItsKeysInOrder) {
  EXPECT_EQ(json_of(OpenItem::file("/a")), R"({"kind":"file","path":"/a"})");
  EXPECT_EQ(json_of(OpenItem::folder("/b")), R"({"kind":"folder","path":"/b"})");
  EXPECT_EQ(json_of(OpenItem::missing("/c")), R"({"kind":"missing","path":"/c"})");
  EXPECT_EQ(json_of(OpenItem::new_file("/d.py", "code", "Python")),
            R"({"kind":"newFile","path":"/d.py","mode":"code","language":"Python","baseline":{"stamp":"absent","lossy":false}})");
  EXPECT_EQ(to_json_text(write_open_items({})), "[]");
  EXPECT_EQ(to_json_text(write_open_items({OpenItem::file("/a"), OpenItem::missing("/c")})),
            R"([{"kind":"file","path":"/a"},{"kind":"missing","path":"/c"}])");
}

TEST(LaunchItems, SkipsProgramEmptyAndOptionArgumentsAndJoinsRelativePaths) {
  TempDir d;
  d.file("notes.txt");
  // Of the seven arguments the first is skipped as the program, the next four are empty or start
  // with "-", and two are left as paths.
  std::vector<std::string> argv = {"/usr/bin/zorvane", "", "-", "-x", "--new-window", "notes.txt",
                                   d.path() + "/abs.md"};
  auto items = collect_launch_items(argv, d.path());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], OpenItem::file(d.path() + "/notes.txt"));
  // abs.md was not created but its folder exists, hence NewFile.
  EXPECT_EQ(items[1].kind, OpenItem::Kind::NewFile);
  EXPECT_EQ(items[1].path, d.path() + "/abs.md");
}

TEST(LaunchItems, OnlyTheProgramPathGivesNothing) {
  EXPECT_TRUE(collect_launch_items({"/usr/bin/zorvane"}, "/tmp").empty());
  EXPECT_TRUE(collect_launch_items({}, "/tmp").empty());
  // The first argument is skipped even when it looks like a file.
  EXPECT_TRUE(collect_launch_items({"/tmp"}, "/").empty());
}

// LaunchArgs keeps the position between calls. The second call passes over "-q" by itself and
// returns "/", and the third finds the end and returns nothing.
TEST(LaunchItems, StepByStepInArgumentOrder) {
  std::vector<std::string> argv = {"prog", "/tmp", "-q", "/"};
  LaunchArgs it(argv, "/");
  auto a = next_launch_item(it);
  auto b = next_launch_item(it);
  auto c = next_launch_item(it);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->path, "/tmp");
  EXPECT_EQ(b->path, "/");
  EXPECT_FALSE(c);
}

// An absolute path replaces the folder, a relative one is appended with exactly one slash between,
// and ".." is left unresolved.
TEST(JoinOnto, PlatformJoinRule) {
  struct Case {
    std::string cwd, path, out;
  } cases[] = {
      {"/work", "notes.txt", "/work/notes.txt"},
      {"/work/", "notes.txt", "/work/notes.txt"},
      {"/work", "/etc/hosts", "/etc/hosts"},
      {"", "notes.txt", "notes.txt"},  // unreadable current folder: stays relative
      {"/work", "../x", "/work/../x"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_onto(c.cwd, c.path), c.out) << c.cwd << " + " << c.path;
}

}  // namespace
}  // namespace zv
