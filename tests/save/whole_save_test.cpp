// The whole-file save: bytes written per encoding and line ending, the three
// refusals with their exact texts and options, and what happens to the
// registry entries of the saved file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fileio/replace_file.hpp"
#include "save_test_util.hpp"

namespace zv {
namespace {

using namespace savetest;

// Members are destroyed in reverse order, so the registry lets go of its entries before the
// scratch folder is removed.
struct WholeSave : ::testing::Test {
  Scratch scratch;
  DocumentRegistry registry;
  Recorder recorder;

  // Passing no window is what selects the whole-file save. With the defaults there is no format
  // and no baseline either, so nothing is compared with the file on disk.
  Result<SaveFileResult> save(const std::string& path, const std::string& content,
                              std::optional<SaveFormat> format = std::nullopt, SaveOptions options = {},
                              std::optional<DocumentBaseline> expected = std::nullopt) {
    return save_document(recorder.sink(), registry, path, content, std::nullopt, format, options, expected);
  }
  // The stamp is taken from the file as it is now, so the file must exist. The lossy flag is
  // simply what the caller claims, not something found in the bytes.
  DocumentBaseline baseline_of(const std::string& path, bool lossy = false) {
    auto md = read_file_metadata(path);
    EXPECT_TRUE(md.ok());
    return DocumentBaseline{file_stamp(md->identity.size, md->identity.modified), lossy};
  }
};

// All three break styles in the text become the requested one, a lone CR included: "a\r\nb\rc\n"
// saved with LF gives "a\nb\nc\n". Empty text still gets its BOM, so UTF-16 LE writes two bytes
// and plain UTF-8 none.
TEST_F(WholeSave, EncodingsAndLineEndingsWritten) {
  struct Case {
    EncodingKind kind;
    LineEnding ending;
    std::string text;
    // Expected bytes with a zero inside need an explicit length, or the string would stop there.
    // U+1F600 is the pair D83D DE00, stored low byte first as 3D D8 00 DE.
    std::string bytes;
  } cases[] = {
      {EncodingKind::Utf8, LineEnding::LF, "a\r\nb\rc\n", "a\nb\nc\n"},
      {EncodingKind::Utf8, LineEnding::CRLF, "a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd"},
      {EncodingKind::Utf8, LineEnding::CR, "a\nb\r\nc", "a\rb\rc"},
      {EncodingKind::Utf8Bom, LineEnding::LF, "\xC3\xA9", "\xEF\xBB\xBF\xC3\xA9"},
      {EncodingKind::Utf16Le, LineEnding::CRLF, "a\nb", std::string("\xFF\xFE", 2) + utf16le("a\r\nb")},
      {EncodingKind::Utf16Be, LineEnding::LF, "ab", std::string("\xFE\xFF", 2) + utf16be("ab")},
      {EncodingKind::Utf16LeNoBom, LineEnding::LF, "x\n", utf16le("x\n")},
      {EncodingKind::Utf16BeNoBom, LineEnding::CR, "x\n", utf16be("x\r")},
      {EncodingKind::Utf16Le, LineEnding::LF, "\xF0\x9F\x98\x80",
       std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)},  // U+1F600 as a surrogate pair
      {EncodingKind::Windows1252, LineEnding::LF, "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
      {EncodingKind::Utf16Le, LineEnding::LF, "", std::string("\xFF\xFE", 2)},
      {EncodingKind::Utf8, LineEnding::LF, "", ""},
  };
  // All cases save to one path, so from the second on each replaces the file of the one before.
  const std::string path = scratch.path("out.txt");
  for (const auto& c : cases) {
    auto r = save(path, c.text, SaveFormat{c.kind, c.ending});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(path), c.bytes) << encoding_id(c.kind);
    // The size counts bytes on disk with the BOM: "é" as UTF-8 with BOM is five.
    EXPECT_EQ(r->size_bytes, c.bytes.size());
    EXPECT_EQ(r->encoding, c.kind);
    EXPECT_EQ(r->line_ending, c.ending);
    EXPECT_FALSE(r->window);
    ASSERT_TRUE(r->baseline);
    // The reply carries the stamp of the file just written, which a caller can hand back as the
    // baseline of its next save.
    EXPECT_EQ(r->baseline->stamp, baseline_of(path).stamp);
    EXPECT_FALSE(r->baseline->lossy);
  }
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

// The CR LF in the text has no say in the format: without one, breaks become LF and no BOM is
// written.
TEST_F(WholeSave, WithoutFormatWritesUtf8AndLf) {
  const std::string path = scratch.path("plain.txt");
  auto r = save(path, "one\r\ntwo");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(path), "one\ntwo");
  auto j = write_save_file_result(*r);
  EXPECT_EQ(j["encoding"], "UTF-8");
  EXPECT_EQ(j["hasBom"], false);
  EXPECT_EQ(j["lineEnding"], "LF");
}

// One character outside the requested encoding stops the save before the file is touched, unless
// the caller allows the change to UTF-8.
TEST_F(WholeSave, EncodingChangeRefusedOrFallsBackToUtf8) {
  const std::string path = scratch.path("w.txt");
  write_file(path, "old");
  // The é comes first and fits, so the error must name the first character that cannot be saved,
  // not the first one beyond ASCII.
  const std::string text = "caf\xC3\xA9 \xC4\x80\n";  // é fits windows-1252, Ā does not
  auto refused = save(path, text, SaveFormat{EncodingKind::Windows1252, LineEnding::CRLF});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "ENCODING_CHANGE: the character '\xC4\x80' (U+0100) cannot be saved as Windows-1252. Saving as UTF-8 "
            "instead would keep every character. Nothing was written.");
  EXPECT_EQ(read_file(path), "old");

  SaveOptions allow;
  allow.allow_encoding_change = true;
  auto r = save(path, text, SaveFormat{EncodingKind::Windows1252, LineEnding::CRLF}, allow);
  ASSERT_TRUE(r.ok()) << r.error();
  // The fallback replaces the encoding alone: the requested CR LF is kept, and the reply below
  // names UTF-8 rather than what was asked for.
  EXPECT_EQ(read_file(path), "caf\xC3\xA9 \xC4\x80\r\n");
  auto j = write_save_file_result(*r);
  EXPECT_EQ(j["encoding"], "UTF-8");
  EXPECT_EQ(j["encodingId"], "utf-8");
  EXPECT_EQ(j["hasBom"], false);
  EXPECT_EQ(j["lineEnding"], "CRLF");
}

// A stale stamp and a lossy baseline are refused separately, and the option that gets past one
// does not get past the other.
TEST_F(WholeSave, ConflictChecksInOrder) {
  const std::string path = scratch.path("c.txt");
  write_file(path, "v1");
  const DocumentBaseline fresh = baseline_of(path);
  // This stamp does not match the two-byte file, so it stands for a file that changed since it was
  // loaded.
  const DocumentBaseline stale{"999:1.000000000:0", false};
  const std::string lossy_text =
      "LOSSY_DECODE: " + path +
      " contains bytes that aren't valid in its encoding and are shown as \xEF\xBF\xBD. Saving would replace them "
      "for good. Nothing was written.";
  const std::string changed_text =
      "CHANGED_ON_DISK: " + path +
      " was changed on disk (by another program, or saved from another Zorvane window or tab) since it was opened "
      "or last saved. Nothing was written.";
  struct Case {
    DocumentBaseline expected;
    SaveOptions options;
    std::string error;  // empty: saved
  } cases[] = {
      {{fresh.stamp, true}, {}, lossy_text},
      {{fresh.stamp, true}, {true, false, false}, lossy_text},  // overwrite does not skip the lossy test
      {{stale.stamp, true}, {false, true, false}, changed_text},
      {stale, {}, changed_text},
      {stale, {true, false, false}, ""},
  };
  for (const auto& c : cases) {
    // An earlier row may have written "v2", so the content is reset. The rewrite can also change
    // the modification time, so rows holding the fresh stamp get it read again below; stale rows
    // keep theirs.
    write_file(path, "v1");
    DocumentBaseline e = c.expected;
    if (e.stamp == fresh.stamp) e.stamp = baseline_of(path).stamp;
    auto r = save(path, "v2", std::nullopt, c.options, e);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(path), "v2");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(read_file(path), "v1");
    }
  }
  // A fresh lossy baseline with acceptLossy saves.
  write_file(path, "v1");
  SaveOptions accept;
  accept.accept_lossy = true;
  // The baseline is taken after the rewrite, which leaves the lossy flag as the one thing the
  // option has to accept.
  auto ok = save(path, "v3", std::nullopt, accept, baseline_of(path, true));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(read_file(path), "v3");
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

TEST_F(WholeSave, WithoutBaselineOverwritesAndNewFilesUseAbsent) {
  const std::string path = scratch.path("n.txt");
  // The stamp "absent" matches as long as no file exists at the path. Once this save has created
  // it, the same baseline is refused.
  auto created = save(path, "new", std::nullopt, {}, DocumentBaseline{"absent", false});
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ(read_file(path), "new");
  // Now a file exists where the page thought none was.
  auto again = save(path, "newer", std::nullopt, {}, DocumentBaseline{"absent", false});
  ASSERT_FALSE(again.ok());
  // With a start position of 0, rfind looks at the beginning of the text only, so this tests for a
  // prefix.
  EXPECT_EQ(again.error().rfind("CHANGED_ON_DISK: ", 0), 0u);
  // Without a baseline the save overwrites whatever is there.
  auto plain = save(path, "anything");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(read_file(path), "anything");
}

// Each row opens the file, changes it from outside and saves with the baseline from the open. A
// deleted target is no conflict, and the save creates it again.
TEST_F(WholeSave, TargetChangedReplacedOrDeletedSinceOpen) {
  const std::string path = scratch.path("t.txt");
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& dir);
    bool saves;
  } cases[] = {
      {"appended", [](const std::string& p, const std::string&) { write_file(p, read_file(p) + "more"); }, false},
      {"replaced",
       [](const std::string& p, const std::string& d) {
         write_file(d + "/other", "another file");
         ::rename((d + "/other").c_str(), p.c_str());
       },
       false},
      {"deleted", [](const std::string& p, const std::string&) { ::unlink(p.c_str()); }, true},
  };
  for (const auto& c : cases) {
    write_file(path, "original");
    auto opened = open_document(recorder.sink(), registry, path);
    ASSERT_TRUE(opened.ok());
    c.change(path, scratch.dir());
    auto r = save(path, "edited", std::nullopt, {}, opened->baseline);
    EXPECT_EQ(r.ok(), c.saves) << c.what;
    if (c.saves) {
      EXPECT_EQ(read_file(path), "edited") << c.what;
    } else {
      EXPECT_NE(read_file(path), "edited") << c.what;
      EXPECT_EQ(r.error().rfind("CHANGED_ON_DISK: ", 0), 0u) << c.what;
    }
  }
}

// Entries are matched by the file they name, not by the spelling of their key. After the save both
// keys must lead to the same index and the same mapped file, or one of them would go on showing
// the old text.
TEST_F(WholeSave, RegistryEntriesReplacedByOneEntryOnTheNewFile) {
  const std::string path = scratch.path("r.txt");
  write_file(path, "a\nb\n");
  const std::string other = scratch.dir() + "/./r.txt";
  ASSERT_TRUE(open_document(recorder.sink(), registry, other).ok());
  // Saved under a key that is not in the registry but names the same file.
  auto r = save(path, "x\ny\nz\n");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(registry.map.count(path), 1u);
  ASSERT_EQ(registry.map.count(other), 1u);
  const SharedIndex& a = registry.map.at(path);
  const SharedIndex& b = registry.map.at(other);
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.file, b.file);
  // "x\ny\nz\n" is six bytes and three lines; the final break does not start a fourth.
  EXPECT_EQ(a.file->len(), 6u);
  const IndexStatus st = index_status(a);
  EXPECT_TRUE(st.complete);
  EXPECT_EQ(st.line_count, 3u);
  EXPECT_EQ(r->baseline->stamp, file_stamp(a.file->size, a.file->modified));
}

// A whole-file save to a path that is not open adds no entry for it and leaves the index object of
// the open file in place.
TEST_F(WholeSave, PathNotOpenLeavesRegistryUnchanged) {
  const std::string open_path = scratch.path("open.txt");
  write_file(open_path, "keep");
  ASSERT_TRUE(open_document(recorder.sink(), registry, open_path).ok());
  const SharedIndex before = registry.map.at(open_path);
  auto r = save(scratch.path("elsewhere.txt"), "text");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(registry.map.size(), 1u);
  EXPECT_EQ(registry.map.at(open_path).index, before.index);
}

// Renaming a new file over the target needs write access to the folder, not to the file, so mode
// 0444 alone would not stop such a replacement. The save has to refuse by itself.
TEST_F(WholeSave, ReadOnlyTargetIsRefusedAndKept) {
  const std::string path = scratch.path("ro.txt");
  write_file(path, "locked");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  auto r = save(path, "changed");
  ASSERT_FALSE(r.ok());
  char real[4096];
  // The error names the resolved path, which differs from the given one when the temporary folder
  // is reached through a link.
  ASSERT_NE(::realpath(path.c_str(), real), nullptr);
  EXPECT_EQ(r.error(), std::string("cannot replace ") + real + ": Permission denied");
  EXPECT_EQ(read_file(path), "locked");
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

// A newly created file gets its mode from the creating call and the umask, so the old mode has to
// be carried over to the replacement. The mask drops the file type and keeps the permission bits.
TEST_F(WholeSave, PermissionsOfTheTargetSurvive) {
  const std::string path = scratch.path("mode.sh");
  write_file(path, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
  ASSERT_TRUE(save(path, "#!/bin/sh\necho hi\n").ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Renaming over the link's own path would turn it into a regular file. The save must follow it,
// and lstat then looks at the link itself to show that it is still there.
TEST_F(WholeSave, SymlinkTargetReplacesTheFileBehindTheLink) {
  const std::string real = scratch.path("real.txt");
  const std::string link = scratch.path("link.txt");
  write_file(real, "before");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(save(link, "after").ok());
  EXPECT_EQ(read_file(real), "after");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace zv
