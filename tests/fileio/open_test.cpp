/*
 * Checks opening a document, serving ranges of its lines and releasing it again, against real
 * files in a scratch folder. An open samples the start of the file for encoding, line ending and
 * language, indexes the first lines, and leaves an entry in the registry under the path string; a
 * longer file gets a background indexer. Line reads use that entry or make one. Release drops the
 * entries and lets the indexer stop. Tests that look into an entry take the registry lock in a
 * small block and give it back before they call the engine again.
 */
#include "fileio/document_open.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fileio/save.hpp"
#include "langdetect/langdetect.hpp"
#include "test_util.hpp"

namespace zv {
namespace {

using testing::ScratchDir;

// A sparse file of the given size whose first bytes are `head`.
std::string sparse_file(const ScratchDir& dir, const std::string& name, const std::string& head,
                        std::uint64_t size) {
  const std::string p = dir.file(name, head);
  // Growing a file with truncate leaves a hole that reads as zero bytes. It takes almost no disk
  // space and holds no line breaks, so the breaks in head are the file's only ones.
  EXPECT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0);
  return p;
}

// Waits for the document's background indexer to let go of the mapping.
void wait_for_release(const std::shared_ptr<const MappedFile>& file) {
  while (file.use_count() > 1) ::usleep(1000);
}

TEST(OpenDocument, EmptyFileReply) {
  ScratchDir dir;
  const std::string p = dir.file("empty.txt", "");
  DocumentRegistry reg;
  auto r = open_document(nullptr, reg, p);
  ASSERT_TRUE(r.ok()) << r.error();
  Json j = write_open_file_result(*r);
  const std::string stamp = r->baseline.stamp;
  // The expected language is asked of the detector with an empty sample, so this test pins the
  // reply's layout and not the detector's numbers.
  const LanguageDetection d = guess_language("empty.txt", std::string_view());
  char conf[32];
  // The number goes through the same float formatting as the reply, so both sides round it to the
  // same text.
  std::snprintf(conf, sizeof conf, "%s", to_json_text(json_f32(d.confidence)).c_str());
  EXPECT_EQ(to_json_text(j),
            R"({"path":")" + p +
                R"(","sizeBytes":0,"encoding":"UTF-8","encodingId":"utf-8","hasBom":false,"lineEnding":"LF","lineCount":1,"language":")" + d.language + R"(","languageConfidence":)" + conf +
                R"(,"mode":"plaintext","degraded":false,"indexComplete":true,"lossyDecode":false,"baseline":{"stamp":")" +
                stamp + R"(","lossy":false}})");
  // A stamp begins with the file size and a colon; the rest varies from run to run, which is why
  // it is spliced into the expected text.
  EXPECT_EQ(stamp.substr(0, 2), "0:");
  auto g = lock_document_registry(reg);
  ASSERT_EQ(g->map().count(p), 1u);
  // No indexer was started: the registry holds the only copy besides ours.
  EXPECT_EQ(g->map()[p].file.use_count(), 1);
}

TEST(OpenDocument, EncodingsLineEndingsAndLanguage) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string data;
    const char* id;
    const char* ending;
    bool bom;
  };
  // b.txt has lone CRs, d.txt is UTF-16 without a mark, and the 0xE9 in e.txt is not valid UTF-8
  // before a line feed, so that file falls to windows-1252.
  const std::vector<Case> cases = {
      {"a.py", "import os\r\nprint(1)\r\n", "utf-8", "CRLF", false},
      {"b.txt", "\xEF\xBB\xBFone\rtwo\r", "utf-8-bom", "CR", true},
      {"c.txt", "\xFF\xFE" + testing::utf16le("x\ny\n"), "utf-16le", "LF", true},
      {"d.txt", testing::utf16be("hello there\r\nworld\r\n"), "utf-16be-nobom", "CRLF", false},
      {"e.txt", "caf\xE9\n", "windows-1252", "LF", false},
  };
  DocumentRegistry reg;
  for (const auto& c : cases) {
    auto r = open_document(nullptr, reg, dir.file(c.name, c.data));
    ASSERT_TRUE(r.ok()) << c.name;
    const Json j = write_open_file_result(*r);
    EXPECT_EQ(j["encodingId"], c.id) << c.name;
    EXPECT_EQ(j["lineEnding"], c.ending) << c.name;
    EXPECT_EQ(j["hasBom"], c.bom) << c.name;
  }
  // Opening a path that already has an entry works like a first open.
  auto py = open_document(nullptr, reg, dir.path("a.py"));
  EXPECT_EQ(py->language, "Python");
  EXPECT_EQ(py->mode, "code");
}

TEST(OpenDocument, DegradedAboveSixtyFourMiB) {
  ScratchDir dir;
  DocumentRegistry reg;
  // Line breaks early, so the first index ends well before the zeros.
  const std::string head = testing::random_lines(2100, 3);
  // The limit itself, 67108864 bytes, still counts as a normal file; one byte more is degraded.
  auto at = open_document(nullptr, reg, sparse_file(dir, "at.txt", head, kFullLoadLimit));
  auto above = open_document(nullptr, reg, sparse_file(dir, "above.txt", head, kFullLoadLimit + 1));
  ASSERT_TRUE(at.ok() && above.ok());
  EXPECT_FALSE(at->degraded);
  EXPECT_TRUE(above->degraded);
  EXPECT_EQ(above->size_bytes, kFullLoadLimit + 1);
  // The first index stopped at its line limit, so the count is not known yet and is left empty
  // rather than guessed.
  EXPECT_FALSE(above->line_count);
  // Releasing here ends the indexers that would otherwise go on through 64 MiB of zeros in each
  // file.
  ASSERT_TRUE(release_document_entries(reg, dir.path("at.txt")).ok());
  ASSERT_TRUE(release_document_entries(reg, dir.path("above.txt")).ok());
}

// Tens of gigabytes open at once: only the first lines are read; the indexer
// started for the rest stops within a few MiB of its release.
TEST(OpenDocument, SparseTwentyGigabytes) {
  ScratchDir dir;
  const std::string head = testing::random_lines(5000, 6);
  const std::string p = sparse_file(dir, "huge.log", head, 20ULL << 30);
  DocumentRegistry reg;
  auto r = open_document(nullptr, reg, p);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size_bytes, 20ULL << 30);
  EXPECT_TRUE(r->degraded);
  EXPECT_FALSE(r->index_complete);
  // 20 GiB is 21474836480, eleven digits; with the colon that makes the 12 characters compared.
  EXPECT_EQ(r->baseline.stamp.substr(0, 12), "21474836480:");
  auto lines = read_line_range(reg, p, 1000, 1003);
  ASSERT_TRUE(lines.ok());
  const auto ref = testing::reference_lines(head);
  EXPECT_EQ(lines->lines, std::vector<std::string>(ref.begin() + 1000, ref.begin() + 1003));
  SharedIndex s;
  {
    auto g = lock_document_registry(reg);
    // The copy must be taken before the release, which removes the entry. It keeps the mapping and
    // the index reachable for the two checks that follow.
    s = g->map()[p];
  }
  ASSERT_TRUE(release_document_entries(reg, p).ok());
  // The wait ends when this copy is the last owner, so the indexer can no longer change the
  // status. Still incomplete then means that it gave up early and did not run through 20 GiB.
  wait_for_release(s.file);
  EXPECT_FALSE(index_status(s).complete);
}

// A file without line breaks: the first scan stops after a bounded number of
// bytes instead of running to the end, and a line too long to show, or to have
// been edited whole, is refused with a clear message.
TEST(OpenDocument, NoLineBreaksKeepsTheFirstScanBoundedAndRefusesTheLongLine) {
  ScratchDir dir;
  const std::uint64_t size = 1ULL << 30;
  const std::string p = sparse_file(dir, "one-line.bin", "abc", size);
  DocumentRegistry reg;
  auto r = open_document(nullptr, reg, p);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->index_complete);
  EXPECT_FALSE(r->line_count);
  {
    auto g = lock_document_registry(reg);
    // A reference into the map, good only while the registry lock is held. The index has a mutex
    // of its own, taken second.
    const SharedIndex& s = g->map()[p];
    std::lock_guard<std::mutex> lock(s.index->mutex);
    EXPECT_LE(s.index->state.line_starts.scanned_to, kFirstScanBytes + 3);
  }
  auto line = read_line_range(reg, p, 0, 1);
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error(), line_range_too_long_message(0, 1, size));
  EXPECT_EQ(line.error(), "Can't show lines 1 to 1: they hold 1073741824 bytes of text, more than the 67108864 "
                          "bytes that can be shown at once.");

  // The window replaces that same line. The save has to refuse on the size of the old text, even
  // though the new text, "edited", is tiny.
  SaveWindow w;
  w.start_line = 0;
  w.end_line = 1;
  w.expected_lines = {"abc"};
  auto saved = save_document(nullptr, reg, p, "edited", w, std::nullopt, {}, std::nullopt);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Cannot save: the edited lines hold 1073741824 bytes, more than the 67108864 bytes that "
                           "can be loaded whole. Nothing was written.");
  ASSERT_TRUE(release_document_entries(reg, p).ok());
}

TEST(OpenDocument, TwoThousandBreaksLeaveTheIndexOpen) {
  ScratchDir dir;
  DocumentRegistry reg;
  // The first scan stops at the 2000th break. Here that break is also the last byte, but the scan
  // has not looked further, so the index stays open and the count unknown.
  auto full = open_document(nullptr, reg, dir.file("full.txt", testing::random_lines(2000, 4)));
  ASSERT_TRUE(full.ok());
  EXPECT_FALSE(full->index_complete);
  EXPECT_FALSE(full->line_count);
  // An unknown count is written as null, not left out of the reply.
  EXPECT_EQ(write_open_file_result(*full)["lineCount"], nullptr);
  auto open_end = open_document(nullptr, reg,
                                dir.file("tail.txt", testing::random_lines(1999, 4) + "last"));
  ASSERT_TRUE(open_end.ok());
  EXPECT_TRUE(open_end->index_complete);
  EXPECT_EQ(open_end->line_count, std::optional<std::uint64_t>(2000));
  SharedIndex s;
  {
    auto g = lock_document_registry(reg);
    s = g->map()[dir.path("full.txt")];
  }
  ASSERT_TRUE(release_document_entries(reg, dir.path("full.txt")).ok());
  // full.txt was left to a background indexer; the test does not end before that has let go of the
  // file.
  wait_for_release(s.file);
}

TEST(OpenDocument, LossySampleRules) {
  ScratchDir dir;
  DocumentRegistry reg;
  std::string many(70000, 'a');
  // Valid UTF-8 throughout: a two-byte character at each multiple of 100, the length unchanged. At
  // 70000 bytes it is longer than the 65536-byte sample.
  for (std::size_t i = 0; i < many.size(); i += 100) many.replace(i, 2, "\xC3\xA9");
  struct Case {
    const char* name;
    std::string data;
    bool lossy;
  };
  // The three-byte character starts at byte 65535, so the sample ends after its first byte. A
  // character cut by the sample is not damage.
  std::string cut_inside = many.substr(0, 65535) + "\xE2\x82\xAC" + many.substr(0, 1000);
  std::string small_cut;
  for (int i = 0; i < 10; ++i) small_cut += "\xC3\xA9";
  // Here the file itself ends inside a character. Nothing follows that could complete it, so this
  // one does count as lossy.
  small_cut += "\xE2\x82";
  std::string bad_early = many;
  bad_early[500] = '\xFF';
  std::string bad_late = many;
  // Byte 68000 lies past the sample, so open reports no loss although the file has an invalid
  // byte. The flag speaks for the sample only.
  bad_late[68000] = '\xFF';
  std::string u16 = "\xFF\xFE" + testing::utf16le(std::string(40000, 'x'));
  // The 2 skips the mark, and 65534 is where the last unit of 64 KiB of text begins. The bytes are
  // the unit 0xD83D in little-endian order.
  u16.replace(2 + 65534, 2, "\x3D\xD8");  // a high surrogate where the sample is cut
  // The length is given because the bytes begin with a zero, which would otherwise end the literal
  // and add nothing. They form 0xDC00, a low surrogate with no high one before it.
  std::string u16_bad = "\xFF\xFE" + testing::utf16le("abc") + std::string("\x00\xDC", 2);
  const std::vector<Case> cases = {
      {"invalid byte early", bad_early, true},
      {"invalid byte beyond the sample", bad_late, false},
      {"sample cut inside a character", cut_inside, false},
      {"small file ending inside a character", small_cut, true},
      {"utf-16 high surrogate at the cut", u16, false},
      {"utf-16 lone low surrogate", u16_bad, true},
      {"windows-1252 never lossy", "caf\xE9", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Numbered names without an extension keep the cases in separate files and entries.
    auto r = open_document(nullptr, reg, dir.file("l" + std::to_string(n++), c.data));
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->lossy_decode, c.lossy) << c.name;
    EXPECT_EQ(r->baseline.lossy, c.lossy) << c.name;
  }
}

TEST(OpenDocument, MissingFileIsTheSystemError) {
  DocumentRegistry reg;
  auto r = open_document(nullptr, reg, "/no/such/zorvane/file.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
  auto g = lock_document_registry(reg);
  // A failed open must leave no entry behind.
  EXPECT_TRUE(g->map().empty());
}

TEST(LineRange, SplitsAndClamps) {
  ScratchDir dir;
  DocumentRegistry reg;
  // Three lines: the CR before an LF belongs to the break and is dropped, while the lone CR in
  // "b\rc" is text.
  const std::string p = dir.file("mix.txt", "a\r\nb\rc\nd");
  ASSERT_TRUE(open_document(nullptr, reg, p).ok());
  struct Case {
    std::uint64_t start, end;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {0, 3, {"a", "b\rc", "d"}}, {1, 2, {"b\rc"}}, {2, 100, {"d"}},
      {2, 1, {}},                 {5, 9, {}},       {0, 0, {}},
  };
  for (const auto& c : cases) {
    auto r = read_line_range(reg, p, c.start, c.end);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->lines, c.lines) << c.start << ".." << c.end;
    EXPECT_EQ(r->start_line, c.start);
    // The reply repeats the range that was asked for, even where the lines run out: 2 to 100 gives
    // one line and still an end of 100.
    EXPECT_EQ(r->end_line, c.end);
  }
  const std::string cr = dir.file("cr.txt", "x\ry\rz\r");
  auto one = read_line_range(reg, cr, 0, 10);
  // Lines break at LF alone, so a file with only CRs is served as one line with its CRs kept.
  EXPECT_EQ(one->lines, (std::vector<std::string>{"x\ry\rz\r"}));
  EXPECT_EQ(to_json_text(write_line_range(*read_line_range(reg, p, 0, 1))),
            R"({"startLine":0,"endLine":1,"lines":["a"]})");
  const std::string u16 = dir.file("u16.txt", "\xFF\xFE" + testing::utf16le("one\r\ntwo\nthree"));
  // Lines are split in the file's encoding and handed out as UTF-8.
  EXPECT_EQ(read_line_range(reg, u16, 0, 3)->lines, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(LineRange, UnopenedPathRegistersUntilReleased) {
  ScratchDir dir;
  DocumentRegistry reg;
  const std::string p = dir.file("f.txt", testing::random_lines(3000, 5));
  // An absurd end line must not size anything: the index is bounded by the file.
  auto r = read_line_range(reg, p, 10, UINT64_MAX);
  ASSERT_TRUE(r.ok());
  // 3000 lines less the first 10. The empty text after the last LF is not served as a line.
  EXPECT_EQ(r->lines.size(), 2990u);
  {
    auto g = lock_document_registry(reg);
    ASSERT_EQ(g->map().count(p), 1u);
    // Reading to the end had to scan the whole file, so this entry is complete without an open.
    EXPECT_TRUE(index_is_complete(g->map()[p]));
  }
  ASSERT_TRUE(release_document_entries(reg, p).ok());
  auto g = lock_document_registry(reg);
  EXPECT_TRUE(g->map().empty());
}

TEST(Release, EveryPathStringOfTheFileGoes) {
  ScratchDir dir;
  DocumentRegistry reg;
  const std::string p = dir.file("f.txt", "x\n");
  // The "/./" gives a second string for the same file. Entries are kept by string, hence three of
  // them for two files.
  const std::string alias = dir.root() + "/./f.txt";
  ASSERT_TRUE(open_document(nullptr, reg, p).ok());
  ASSERT_TRUE(open_document(nullptr, reg, alias).ok());
  ASSERT_TRUE(open_document(nullptr, reg, dir.file("g.txt", "y\n")).ok());
  {
    auto g = lock_document_registry(reg);
    EXPECT_EQ(g->map().size(), 3u);
  }
  // Releasing by the alias must also drop the entry under the plain path. A path that is not open,
  // as on the next line, is no error.
  ASSERT_TRUE(release_document_entries(reg, alias).ok());
  ASSERT_TRUE(release_document_entries(reg, dir.path("nothing-open.txt")).ok());
  auto g = lock_document_registry(reg);
  EXPECT_EQ(g->map().size(), 1u);
  EXPECT_EQ(g->map().count(dir.path("g.txt")), 1u);
}

TEST(SplitServedLines, Cases) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // An LF ends a line and does not start another, so "\n" is one empty line and "" is none. Just
  // one CR goes with its LF: "a\r\r\n" keeps the first.
  const std::vector<Case> cases = {
      {"", {}},          {"\n", {""}},           {"a\n\nb", {"a", "", "b"}},
      {"a\r", {"a\r"}},  {"a\r\r\n", {"a\r"}},   {"x\r\ny\r\n", {"x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines);
}

}  // namespace
}  // namespace zv
