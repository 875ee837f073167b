// What a save may replace and where it writes: pipes and devices are refused,
// links (live or dangling) are written through and kept, long names still get
// a temporary name that fits, and a path with a NUL names no file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fileio/replace_file.hpp"
#include "save_test_util.hpp"

namespace zv {
namespace {

using namespace savetest;

// The tests save whole texts to paths that are unusual as targets, then look at the error, at what
// kind of file the path now is, and at the folders for leftover temporary files. The fixture's
// save passes no window, format, options or baseline, so the path alone decides the outcome. Links
// are inspected with lstat, which does not follow them; otherwise a link replaced by a regular
// file would look the same as one that was kept. The name tests call save_temp_path directly and
// create no file.
struct SaveTargets : ::testing::Test {
  Scratch scratch;
  DocumentRegistry registry;
  Recorder recorder;

  Result<SaveFileResult> save(const std::string& path, const std::string& content) {
    return save_document(recorder.sink(), registry, path, content, std::nullopt, std::nullopt, {}, std::nullopt);
  }
  static bool is_link(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  // Returns 0 if nothing is there, which matches no file kind, so a removed pipe or device fails
  // the comparison.
  static mode_t kind_of(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
  }
};

TEST_F(SaveTargets, PipesAndDevicesAreRefusedAndKept) {
  const std::string fifo = scratch.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_link = scratch.path("to-pipe");
  ASSERT_EQ(::symlink(fifo.c_str(), fifo_link.c_str()), 0);
  struct Case {
    std::string path;       // as the page sends it
    std::string resolved;   // named in the refusal
    mode_t kind;            // what it still is afterwards
  } cases[] = {
      {fifo, fifo, S_IFIFO},
      {fifo_link, fifo, S_IFIFO},
      {"/dev/null", "/dev/null", S_IFCHR},
  };
  for (const auto& c : cases) {
    auto r = save(c.path, "text");
    ASSERT_FALSE(r.ok()) << c.path;
    // For a link the refusal names the pipe it leads to, not the path that was sent.
    EXPECT_EQ(r.error(), "Cannot save: " + c.resolved +
                             " is not a regular file (it is a device, a pipe or a socket). Nothing was written.");
    // A rename onto the path would have left a regular file here, so the kind shows that nothing
    // was replaced.
    EXPECT_EQ(kind_of(c.resolved), c.kind) << c.path;
  }
  EXPECT_TRUE(is_link(fifo_link));
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

TEST_F(SaveTargets, LinksLiveOrDanglingAreWrittenThroughAndKept) {
  ASSERT_EQ(::mkdir(scratch.path("sub").c_str(), 0755), 0);
  write_file(scratch.path("live.txt"), "old");
  // The rows run in order, because the chain goes through a link that the row before it creates.
  // The relative target is looked up from the link's own folder, not from the current one.
  struct Case {
    std::string link, points_to;  // points_to as written in the link
    std::string written;          // the file that gets the text
  } cases[] = {
      {"l-live", scratch.path("live.txt"), scratch.path("live.txt")},
      {"l-dangling-abs", scratch.path("new-abs.txt"), scratch.path("new-abs.txt")},
      {"l-dangling-rel", "sub/new-rel.txt", scratch.path("sub/new-rel.txt")},
      // A chain of links, the last one dangling.
      {"l-chain", "l-dangling-rel", scratch.path("sub/new-rel.txt")},
  };
  for (const auto& c : cases) {
    const std::string link = scratch.path(c.link);
    ASSERT_EQ(::symlink(c.points_to.c_str(), link.c_str()), 0);
    auto r = save(link, "saved through " + c.link);
    ASSERT_TRUE(r.ok()) << c.link << ": " << r.error();
    EXPECT_TRUE(is_link(link)) << c.link;
    EXPECT_EQ(read_file(c.written), "saved through " + c.link) << c.link;
    // Reading through the link as well shows that it still leads to the file just written.
    EXPECT_EQ(read_file(link), "saved through " + c.link) << c.link;
  }
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
  // The temporary file belongs next to the file that is written, so for some rows it was in this
  // folder and not beside the link.
  EXPECT_TRUE(temp_files_in(scratch.path("sub")).empty());
}

TEST_F(SaveTargets, DanglingLinkIntoAMissingFolderIsRefused) {
  const std::string link = scratch.path("l-nowhere");
  ASSERT_EQ(::symlink(scratch.path("no-folder/x.txt").c_str(), link.c_str()), 0);
  auto r = save(link, "text");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "cannot resolve " + link + ": No such file or directory");
  EXPECT_TRUE(is_link(link));
  // The save must not create the missing folder to make the link work.
  EXPECT_FALSE(file_exists(scratch.path("no-folder")));
}

TEST_F(SaveTargets, LoopingLinksAreRefused) {
  const std::string a = scratch.path("a"), b = scratch.path("b");
  ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
  ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
  auto r = save(a, "text");
  ASSERT_FALSE(r.ok());
  // Compares just the beginning, because the rest is the system's own text.
  EXPECT_EQ(r.error().rfind("cannot resolve " + a + ": ", 0), 0u) << r.error();
  EXPECT_TRUE(is_link(a) && is_link(b));
}

TEST(TempFileNames, LongNamesAreShortenedToFitAndStayApart) {
  const std::string dir = "/d/";
  // One dot, 200 bytes of name and a 24-byte ending make 225. With 250 bytes of name the same form
  // would need 275.
  const std::string fits(200, 'n');                       // the plain form fits 255 bytes
  const std::string long_a(250, 'a');                     // the plain form does not
  const std::string long_b = std::string(249, 'a') + "b"; // same prefix, other name
  std::string utf8;                                       // multi-byte characters at the cut
  while (utf8.size() < 250) utf8 += "\xC3\xA9";
  auto name_of = [](const std::string& temp) { return temp.substr(temp.rfind('/') + 1); };

  EXPECT_EQ(save_temp_path(dir + fits, 4242, 0), dir + "." + fits + ".zorvane-save-4242-0.tmp");
  for (const std::string* n : std::initializer_list<const std::string*>{&long_a, &long_b, &utf8}) {
    // The largest process number and counter give the longest ending, 49 bytes, which leaves the
    // least room for the name.
    for (std::uint64_t pid : {1ull, 4294967295ull}) {
      const std::string t = save_temp_path(dir + *n, pid, 18446744073709551615ull);
      const std::string name = name_of(t);
      EXPECT_LE(name.size(), 255u) << t;
      EXPECT_EQ(t.rfind(dir + ".", 0), 0u) << t;  // same folder, hidden
      EXPECT_NE(name.find(".zorvane-save-" + std::to_string(pid) + "-18446744073709551615.tmp"), std::string::npos);
      // Whole characters only: the name is valid UTF-8 where the original was.
      const std::string kept = name.substr(1, name.find('~') - 1);
      EXPECT_EQ(n->rfind(kept, 0), 0u) << t;
      // This is the first byte that was dropped. If its top bits were 10 it would continue a
      // character, and the cut would have split it. In the two-byte text such bytes sit at odd
      // offsets.
      EXPECT_NE(static_cast<unsigned char>((*n)[kept.size()]) & 0xC0, 0x80u) << t;
    }
  }
  // The first 249 bytes are the same, so the kept part cannot tell these names apart and the rest
  // of the temporary name has to.
  EXPECT_NE(save_temp_path(dir + long_a, 1, 0), save_temp_path(dir + long_b, 1, 0));
}

TEST_F(SaveTargets, LongestNamesSave) {
  // 255 bytes is the usual limit for a file name on Linux. From 240 on, the dot and even the
  // shortest ending of 21 bytes no longer fit without shortening.
  for (std::size_t len : {224u, 225u, 240u, 255u}) {
    const std::string path = scratch.path(std::string(len, 'x'));
    auto r = save(path, "long name " + std::to_string(len));
    ASSERT_TRUE(r.ok()) << len << ": " << r.error();
    EXPECT_EQ(read_file(path), "long name " + std::to_string(len));
    ASSERT_EQ(::unlink(path.c_str()), 0);
  }
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

TEST_F(SaveTargets, NulInThePathNamesNoFile) {
  // The NUL is added by count, because a literal would end at it. System calls stop reading a path
  // there, so an unchecked save would write to nul.txt.
  const std::string path = scratch.path("nul.txt") + std::string(1, '\0') + ".evil";
  auto r = save(path, "text");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(file_exists(scratch.path("nul.txt")));
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

}  // namespace
}  // namespace zv
