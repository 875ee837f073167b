// The temporary file and the replacement: names, the process counter, refusals
// with their texts, attributes, and the registry steps around the rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "fileio/replace_file.hpp"
#include "fileio/save_registry.hpp"
#include "save_test_util.hpp"

namespace zv {
namespace {

using namespace savetest;

// The tests take the steps beneath a save one by one. write_save_temp_file creates a file next to
// the target and returns its handle, which then goes to replace_with_temp_file or is discarded.
// For the registry, entries are taken out of the map, waited for, and put back either by reopening
// the file or on the old mapping. Expected names are built from the resolved folder, because the
// writer resolves the target before it names the temporary file; this helper does that and returns
// the path unchanged if it cannot be resolved.
std::string real(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// Reads the digits after the last dash: "-4242-0.tmp" leaves "0.tmp", and dropping the four
// characters of ".tmp" gives 0.
std::uint64_t counter_of(const std::string& temp_path) {
  const auto tail = temp_path.substr(temp_path.rfind('-') + 1);
  return std::stoull(tail.substr(0, tail.size() - 4));
}

// A bare name gets "./" in front. "/" has no file name, so "file" stands in for it in the current
// folder. A byte that is not valid UTF-8 becomes the replacement character, EF BF BD.
TEST(TempFile, Names) {
  struct Case {
    const char* target;
    std::uint64_t pid, counter;
    const char* temp;
  } cases[] = {
      {"/home/u/notes.txt", 4242, 0, "/home/u/.notes.txt.zorvane-save-4242-0.tmp"},
      {"report", 7, 3, "./.report.zorvane-save-7-3.tmp"},
      {"/top", 1, 1, "/.top.zorvane-save-1-1.tmp"},
      {"/", 1, 2, "./.file.zorvane-save-1-2.tmp"},
      {"/d/bad\xFFname", 5, 9, "/d/.bad\xEF\xBF\xBDname.zorvane-save-5-9.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_temp_path(c.target, c.pid, c.counter), c.temp) << c.target;
}

TEST(TempFile, CounterGrowsAndALeftoverNameIsNeverOverwritten) {
  Scratch s;
  const std::string target = s.path("t.txt");
  // With no old bytes and an empty range, the given text is the whole new file.
  auto a = write_save_temp_file(OldBytes{}, 0, 0, "x", target, std::nullopt);
  ASSERT_TRUE(a.ok()) << a.error();
  auto b = write_save_temp_file(OldBytes{}, 0, 0, "y", target, std::nullopt);
  ASSERT_TRUE(b.ok()) << b.error();
  // Holds as long as nothing else in this process creates a temporary file between the two calls.
  EXPECT_EQ(counter_of(b->temp_path()), counter_of(a->temp_path()) + 1);
  EXPECT_EQ(a->temp_path(), save_temp_path(real(s.dir()) + "/t.txt", ::getpid(), counter_of(a->temp_path())));
  // The next counter value is known in advance, so the test can put a file under exactly the name
  // the third call will choose.
  const std::uint64_t next = counter_of(b->temp_path()) + 1;
  a->discard();
  b->discard();
  EXPECT_TRUE(temp_files_in(s.dir()).empty());

  const std::string leftover = save_temp_path(real(s.dir()) + "/t.txt", ::getpid(), next);
  write_file(leftover, "someone else's");
  // The file must be created exclusively. A plain open with truncation would succeed here and
  // destroy the file that is already there.
  auto c = write_save_temp_file(OldBytes{}, 0, 0, "z", target, std::nullopt);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "cannot create a temporary file next to " + real(s.dir()) + "/t.txt: File exists");
  EXPECT_EQ(read_file(leftover), "someone else's");
}

TEST(TempFile, RefusalTexts) {
  Scratch s;
  write_file(s.path("plain"), "x");
  // A regular file stands where a folder is needed, so resolving already fails. A missing folder,
  // tried next, gets past that step and fails when the file is created.
  auto unresolvable = write_save_temp_file(OldBytes{}, 0, 0, "x", s.path("plain/child"), std::nullopt);
  ASSERT_FALSE(unresolvable.ok());
  EXPECT_EQ(unresolvable.error(), "cannot resolve " + s.path("plain/child") + ": Not a directory");

  auto no_folder = write_save_temp_file(OldBytes{}, 0, 0, "x", s.path("missing/x.txt"), std::nullopt);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(),
            "cannot create a temporary file next to " + s.path("missing/x.txt") + ": No such file or directory");

  ASSERT_EQ(::mkdir(s.path("folder").c_str(), 0755), 0);
  auto onto_folder = write_save_temp_file(OldBytes{}, 0, 0, "x", s.path("folder"), std::nullopt);
  // Writing next to a folder works, so the refusal comes from the rename, and the failed
  // replacement must also remove the temporary file.
  ASSERT_TRUE(onto_folder.ok());
  auto replaced = replace_with_temp_file(*onto_folder);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.error(), "cannot replace " + real(s.path("folder")) + ": Is a directory");
  EXPECT_TRUE(temp_files_in(s.dir()).empty());
}

TEST(TempFile, SplicesOldBytesThroughKernelCopyAndBuffer) {
  Scratch s;
  // Larger than the write buffer so that both the direct and the buffered
  // paths run, with and without a descriptor for the kernel copy.
  std::string old(3 * 1048576 + 123, '\0');
  // The repeating alphabet exposes a copy from a wrong offset unless it is off by a multiple of
  // 26.
  for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 26);
  write_file(s.path("old"), old);
  auto opened = platform::File::open_read(s.path("old"));
  ASSERT_TRUE(opened.ok());
  const platform::File* fd = &*opened;
  // The range start..end of the old bytes is replaced and the rest is kept. {0, 0} puts the text
  // in front, {size, size} appends it, {0, size} keeps nothing, and {10, 20} keeps the first 10
  // bytes and all from byte 20 on.
  struct Case {
    std::uint64_t start, end;
    const platform::File* fd;
  } cases[] = {{0, 0, fd}, {10, 20, fd}, {1048576, 2 * 1048576 + 7, nullptr}, {old.size(), old.size(), fd},
               {5, old.size() - 5, nullptr}, {0, old.size(), fd}};
  for (const auto& c : cases) {
    const std::string target = s.path("new");
    OldBytes ob{reinterpret_cast<const std::uint8_t*>(old.data()), old.size(), c.fd};
    auto t = write_save_temp_file(ob, c.start, c.end, "<NEW>", target, std::nullopt);
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_TRUE(replace_with_temp_file(*t).ok());
    EXPECT_EQ(read_file(target), old.substr(0, c.start) + "<NEW>" + old.substr(c.end)) << c.start << ".." << c.end;
  }
}

TEST(TempFile, AttributesOfTargetOrFallbackBeforeTheRename) {
  Scratch s;
  const std::string existing = s.path("e.txt");
  write_file(existing, "x");
  // Differs from the fallback's 0600, so the check can tell which of the two was applied.
  ASSERT_EQ(::chmod(existing.c_str(), 0604), 0);
  auto t = write_save_temp_file(OldBytes{}, 0, 0, "y", existing, FileAttributes{0600, ::geteuid(), ::getegid()});
  ASSERT_TRUE(t.ok());
  struct stat st {};
  ASSERT_EQ(::stat(t->temp_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);  // the target's, not the fallback
  t->discard();

  // There is no target to take attributes from, so the fallback's mode is used.
  auto n = write_save_temp_file(OldBytes{}, 0, 0, "y", s.path("new.txt"), FileAttributes{0640, ::geteuid(), ::getegid()});
  ASSERT_TRUE(n.ok());
  ASSERT_EQ(::stat(n->temp_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  n->discard();

  // The mask belongs to the whole process, so it is put back right after the call and before an
  // assertion could leave the test. 0666 without the bits of 027 is 0640.
  const mode_t old_mask = ::umask(027);
  auto d = write_save_temp_file(OldBytes{}, 0, 0, "y", s.path("default.txt"), std::nullopt);
  ::umask(old_mask);
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(::stat(d->temp_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the umask, as a new file gets
  d->discard();
}

TEST(TempFile, RelativeBareNameLandsInTheCurrentFolder) {
  Scratch s;
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The current folder is shared by the whole process. Until it is changed back, results are only
  // stored, because a failing assertion would return and leave later tests in the wrong folder.
  ASSERT_EQ(::chdir(s.dir().c_str()), 0);
  auto t = write_save_temp_file(OldBytes{}, 0, 0, "r", "report", std::nullopt);
  const bool ok = t.ok();
  std::string temp = ok ? t->temp_path() : "";
  // Must run before the folder is changed back, since the temporary path is relative.
  auto rep = ok ? replace_with_temp_file(*t) : Result<void>(make_error("no temp"));
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(temp.rfind("./.report.zorvane-save-", 0), 0u) << temp;
  ASSERT_TRUE(rep.ok()) << rep.error();
  EXPECT_EQ(read_file(s.path("report")), "r");
}

TEST(TempFile, StampMatches) {
  Scratch s;
  const std::string p = s.path("f");
  EXPECT_TRUE(stamp_matches(p, "anything"));  // a missing file matches any stamp
  write_file(p, "abc");
  auto md = read_file_metadata(p);
  ASSERT_TRUE(md);
  EXPECT_TRUE(stamp_matches(p, file_stamp(md->identity.size, md->identity.modified)));
  EXPECT_FALSE(stamp_matches(p, "absent"));
  // One byte more with the same time is enough for a mismatch.
  EXPECT_FALSE(stamp_matches(p, file_stamp(md->identity.size + 1, md->identity.modified)));
}

// Maps the file and indexes its beginning without starting an indexer, so a long file stays
// incomplete. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
SharedIndex mapped_entry(const std::string& path) {
  auto m = open_mapped_file(path);
  EXPECT_TRUE(m.ok());
  IndexState st = build_initial_index((*m)->data(), (*m)->len(), 2000, EncodingKind::Utf8);
  return make_shared_index(*m, std::move(st), EncodingKind::Utf8);
}

TEST(RegistrySteps, WaitOfUnheldEntriesReturnsAtOnce) {
  Scratch s;
  write_file(s.path("a"), "a\n");
  DocumentMap map;
  map[s.path("a")] = mapped_entry(s.path("a"));
  map[s.dir() + "/./a"] = map[s.path("a")];  // two keys sharing one mapping
  auto taken = take_out_same_file_documents(map, s.path("a"));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken.back().key, s.path("a"));  // the path itself comes last
  EXPECT_TRUE(map.empty());
  for (const auto& t : taken) EXPECT_TRUE(t.shared.cancel->load());
  // The two taken entries share one mapping, and their own holds must not count as readers, or a
  // wait of zero would fail.
  EXPECT_TRUE(wait_for_document_release(taken, std::chrono::milliseconds(0)));

  // One copy outside the taken list is enough to make the wait run out.
  SharedIndex extra = taken.front().shared;  // a reader still holding it
  EXPECT_FALSE(wait_for_document_release(taken, std::chrono::milliseconds(20)));
}

TEST(RegistrySteps, ReopenReusesAnOldIndexOnlyForTheSameFile) {
  Scratch s;
  const std::string p = s.path("f");
  write_file(p, "aa\nbb\n");
  DocumentMap map;
  map[p] = mapped_entry(p);
  ASSERT_TRUE(index_is_complete(map[p]));

  // The same length but other lines, and another last-write time.
  auto taken = take_out_same_file_documents(map, p);
  // Drops the old mapping, as a save does before it replaces the file, so restoring has to open
  // the file again.
  for (auto& t : taken) t.shared.file.reset();
  write_file(p, "a\nbbb\n");
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto starts = restore_documents_by_reopen(map, taken);
  // A file this short is fully indexed on reopening, so no indexer has to be started.
  EXPECT_TRUE(starts.empty());
  ASSERT_EQ(map.count(p), 1u);
  {
    std::lock_guard<std::mutex> g(map[p].index->mutex);
    // Reusing the old index would give 0 and 3 here.
    EXPECT_EQ(all_starts(map[p].index->state.line_starts), (std::vector<std::uint64_t>{0, 2}));
  }

  // Unchanged: the old complete index comes back as it was.
  auto again = take_out_same_file_documents(map, p);
  for (auto& t : again) t.shared.file.reset();
  restore_documents_by_reopen(map, again);
  std::lock_guard<std::mutex> g(map[p].index->mutex);
  EXPECT_TRUE(map[p].index->state.complete);
  EXPECT_EQ(all_starts(map[p].index->state.line_starts), (std::vector<std::uint64_t>{0, 2}));
}

TEST(RegistrySteps, RestoreAfterTimeoutKeepsTheMapping) {
  Scratch s;
  const std::string p = s.path("g");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "x\n";
  write_file(p, text);
  DocumentMap map;
  map[p] = mapped_entry(p);
  // Kept to show afterwards that the entry is back on this very mapping and was not opened again.
  const auto file = map[p].file;
  auto taken = take_out_same_file_documents(map, p);
  auto starts = restore_documents_after_timeout(map, taken);
  ASSERT_EQ(starts.size(), 1u);  // incomplete: needs an indexer
  EXPECT_EQ(map[p].file, file);
  EXPECT_FALSE(map[p].cancel->load());
  // The restored entry has a new cancel flag, while the taken one stays cancelled so that its old
  // indexer still stops.
  EXPECT_TRUE(taken.front().shared.cancel->load());
}

}  // namespace
}  // namespace zv
