// Files changed after the temporary file was written and before the rename:
// the second stamp test of the whole-file save, and the re-test of a window
// save's source (also for Save As, whose source is another file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fileio/replace_file.hpp"
#include "save_test_util.hpp"

namespace zv {
namespace {

using namespace savetest;

// Every test puts an edit into hooks.after_temp_written, so the file changes on disk after the
// save has read what it needs and before its rename. It then compares the result, the bytes on
// disk and, where it matters, the registry entry. The registry, recorder and hooks live in the
// fixture, so a document opened first is the one the save later finds. A refused save must keep
// the other writer's bytes and leave no temporary file.
struct LateChange : ::testing::Test {
  Scratch scratch;
  DocumentRegistry registry;
  Recorder recorder;
  SaveHooks hooks;

  void open(const std::string& path) { ASSERT_TRUE(open_document(recorder.sink(), registry, path).ok()); }
  // Sets the time by hand because two writes of equal length within one clock tick could give the
  // same stamp.
  static void rewrite_same_length(const std::string& path, const std::string& bytes) {
    write_file(path, bytes);
    struct timespec times[2] = {{2000, 0}, {2000, 0}};  // a last-write time surely different from before
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
};

TEST_F(LateChange, WholeSaveRefusesAndReopensTheChangedFile) {
  const std::string path = scratch.path("w.txt");
  write_file(path, "aa\nbb\n");
  open(path);
  auto md = read_file_metadata(path);
  // Taken before the edit, so the first stamp test passes and the refusal can come from the second
  // one alone.
  const DocumentBaseline base{file_stamp(md->identity.size, md->identity.modified), false};
  // Both texts are six bytes long, so the size cannot give the change away.
  hooks.after_temp_written = [&] { rewrite_same_length(path, "a\nbbb\n"); };
  auto r = save_document(recorder.sink(), registry, path, "mine\n", std::nullopt, std::nullopt, {}, base, hooks);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("CHANGED_ON_DISK: " + path, 0), 0u);
  EXPECT_EQ(read_file(path), "a\nbbb\n");
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
  // The entry is back on the file as it is now, not with the old file's line starts.
  ASSERT_EQ(registry.map.count(path), 1u);
  const SharedIndex& e = registry.map.at(path);
  std::lock_guard<std::mutex> g(e.index->mutex);
  // The old text "aa\nbb\n" had its second line at offset 3; in "a\nbbb\n" it begins at 2.
  EXPECT_EQ(all_starts(e.index->state.line_starts), (std::vector<std::uint64_t>{0, 2}));
}

TEST_F(LateChange, OverwriteSkipsTheSecondTest) {
  const std::string path = scratch.path("o.txt");
  write_file(path, "old\n");
  auto md = read_file_metadata(path);
  const DocumentBaseline base{file_stamp(md->identity.size, md->identity.modified), false};
  hooks.after_temp_written = [&] { write_file(path, "theirs\n"); };
  SaveOptions overwrite;
  overwrite.overwrite = true;
  auto r = save_document(recorder.sink(), registry, path, "mine\n", std::nullopt, std::nullopt, overwrite, base, hooks);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(path), "mine\n");
}

TEST_F(LateChange, WindowSaveOfTheSameFile) {
  const std::string path = scratch.path("s.txt");
  write_file(path, "one\ntwo\n");
  open(path);
  // No baseline is passed below, so the refusal has to come from testing the window's source
  // again.
  hooks.after_temp_written = [&] { write_file(path, "one\ntwo\nthree\n"); };
  auto r = save_document(recorder.sink(), registry, path, "TWO", window_of(1, 2, {"two"}), std::nullopt, {},
                         std::nullopt, hooks);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), window_changed_message(path));
  EXPECT_EQ(read_file(path), "one\ntwo\nthree\n");
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
  ASSERT_EQ(registry.map.count(path), 1u);
  // Three lines prove the entry was indexed from the edited file, since the opened one had two.
  EXPECT_EQ(index_status(registry.map.at(path)).line_count, 3u);
}

TEST_F(LateChange, SaveAsSourceChangedDuringTheCopyIsRefused) {
  const std::string src = scratch.path("src.txt");
  const std::string dst = scratch.path("dst.txt");
  write_file(src, "one\ntwo\n");
  open(src);
  hooks.after_temp_written = [&] { write_file(src, "one\ntwo\nappended meanwhile\n"); };
  auto r = save_document(recorder.sink(), registry, dst, "TWO", window_of(1, 2, {"two"}, src), std::nullopt, {},
                         std::nullopt, hooks);
  ASSERT_FALSE(r.ok());
  // The message names the source, not the file being saved to.
  EXPECT_EQ(r.error(), window_changed_message(src));
  EXPECT_FALSE(file_exists(dst));
  EXPECT_EQ(registry.map.count(dst), 0u);
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

}  // namespace
}  // namespace zv
