/*
 * Exercises mapping files into memory, stamping them by size and time, deciding whether two paths
 * name one file, and keeping shared indexes in a registry keyed by path. Tests on real files
 * create them in a local ScratchDir, so expected paths are built from it. The registry's map is
 * reached through the guard that locks it, and the filters work on that map.
 */
#include "fileio/document.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "test_util.hpp"

namespace zv {
namespace {

TEST(FileStamp, Cases) {
  struct Case {
    std::uint64_t size;
    std::optional<FileTime> modified;
    const char* want;
  };
  const FileTime E = kFileTimeUnixEpoch;
  // FileTime ticks are 100 ns, so 55000000 ticks past the epoch print as 5.5 s and one tick before
  // it as -0.000000100. A missing time prints as none, not as zero.
  const std::vector<Case> cases = {
      {0, E, "0:0.000000000:0"},
      {12, E + 55000000, "12:5.500000000:0"},
      {3, E - 1, "3:-0.000000100:0"},
      {3, E - 15000000, "3:-1.500000000:0"},
      {9, E + 70000007, "9:7.000000700:0"},
      {5, std::nullopt, "5:none:0"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_stamp(c.size, c.modified), c.want);
  EXPECT_EQ(file_time_from_unix(5, 500000000), E + 55000000);
  // The nanoseconds count forward from the second even before the epoch: -2 s plus 0.5 s.
  EXPECT_EQ(file_time_from_unix(-2, 500000000), E - 15000000);  // -1.5 s
}

TEST(OpenMappedFile, MapsWithMetadata) {
  testing::ScratchDir dir;
  const std::string empty = dir.file("empty.txt", "");
  // POSIX mmap rejects a length of zero, yet an empty file must come back as a success with length
  // 0.
  auto m = open_mapped_file(empty);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ((*m)->len(), 0u);
  EXPECT_EQ((*m)->size, 0u);
  EXPECT_TRUE((*m)->modified);

  const std::string text = dir.file("t.txt", "hello\n");
  auto t = open_mapped_file(text);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>((*t)->data()), (*t)->len()), "hello\n");

  auto missing = open_mapped_file(dir.path("nope.txt"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  auto folder = open_mapped_file(dir.root());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory");
}

// A named pipe without a writer: opening it must come back (as an empty map)
// instead of waiting for a writer. The child's alarm only turns a hang into a
// failure; nothing here is timed.
TEST(OpenMappedFile, FifoWithoutWriterDoesNotHang) {
  testing::ScratchDir dir;
  const std::string fifo = dir.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit skips destructors and exit handlers, so the child leaves the scratch directory and the
  // test runner's state to the parent. If SIGALRM ends the child, WIFEXITED is false below and the
  // test fails.
  if (child == 0) {
    ::alarm(30);
    auto m = open_mapped_file(fifo);
    ::_exit(m.ok() && (*m)->len() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(SameFilePath, Cases) {
  testing::ScratchDir dir;
  const std::string f = dir.file("a.txt", "x");
  std::filesystem::create_directory(dir.path("sub"));
  std::filesystem::create_symlink(f, dir.path("link.txt"));
  struct Case {
    std::string a, b;
    bool want;
  };
  // Equal strings match even when nothing exists there. Two spellings of b.txt, which is never
  // created, do not match, while the spellings of the existing a.txt do, also through a symlink.
  const std::vector<Case> cases = {
      {"/no/such/file", "/no/such/file", true},
      {f, dir.root() + "/./a.txt", true},
      {f, dir.root() + "//a.txt", true},
      {f, dir.root() + "/sub/../a.txt", true},
      {f, dir.path("link.txt"), true},
      {f, dir.path("b.txt"), false},
      {dir.path("b.txt"), dir.root() + "/./b.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file_path(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

SharedIndex dummy_index() {
  IndexState st;
  st.complete = true;
  return new_shared_index(std::move(st));
}

TEST(RegistryFilters, MatchSameFileAndRemove) {
  testing::ScratchDir dir;
  const std::string f = dir.file("a.txt", "x");
  const std::string alias = dir.root() + "/./a.txt";
  DocumentRegistry reg;
  auto g = lock_document_registry(reg);
  ASSERT_TRUE(g.ok());
  g->map()[f] = dummy_index();
  g->map()[alias] = dummy_index();
  g->map()[dir.path("other.txt")] = dummy_index();

  auto matching = next_matching_document(g->map(), f);
  std::sort(matching.begin(), matching.end());
  EXPECT_EQ(matching, (std::vector<std::string>{alias, f}));
  // Unlike the filter above, this one leaves out the exact key f.
  EXPECT_EQ(next_same_file_document(g->map(), f), (std::vector<std::string>{alias}));

  // The result follows the order of the request; unknown and already removed paths are skipped, so
  // four names remove two entries and leave other.txt.
  auto removed = next_removed_document(g->map(), {f, "missing", alias, f});
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].first, f);
  EXPECT_EQ(removed[1].first, alias);
  EXPECT_EQ(g->map().size(), 1u);
}

TEST(SharedIndexParts, CancelAndStatus) {
  SharedIndex s = dummy_index();
  // Copies share the cancel flag, so cancelling through s must show in copy.
  SharedIndex copy = s;
  EXPECT_FALSE(copy.cancel->load());
  cancel_indexer(s);
  EXPECT_TRUE(copy.cancel->load());
  EXPECT_TRUE(index_is_complete(copy));
  EXPECT_EQ(index_status(copy).line_count, 0u);
  EXPECT_FALSE(s.checkpoints->value);
}

TEST(Baseline, JsonForm) {
  Json obj = Json::object();
  obj["path"] = "x";
  write_baseline_field(obj, DocumentBaseline{"1:2.000000000:0", true});
  EXPECT_EQ(to_json_text(obj), R"({"path":"x","baseline":{"stamp":"1:2.000000000:0","lossy":true}})");
}

}  // namespace
}  // namespace zv
