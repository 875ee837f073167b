/*
 * Checks loading a whole file as text: the bytes are decoded to UTF-8, a byte order mark is
 * dropped, and line breaks become LF. Beside the text the result carries what a save would need to
 * know of the original, such as the encoding, the line ending, the loss flag and the stamp. Unlike
 * an open, which judges by a sample, this read judges encoding and loss by the whole file. Files
 * over the full-load limit are refused.
 */
#include "fileio/read_document.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fileio/document_open.hpp"
#include "test_util.hpp"

namespace zv {
namespace {

using testing::ScratchDir;

TEST(ReadDocument, EmptyFile) {
  ScratchDir dir;
  auto r = read_document(dir.file("e.txt", ""));
  ASSERT_TRUE(r.ok()) << r.error();
  const Json j = write_read_document_result(*r);
  EXPECT_EQ(to_json_text(j),
            R"({"text":"","encoding":"UTF-8","encodingId":"utf-8","hasBom":false,"lineEnding":"LF","sizeBytes":0,"lossyDecode":false,"mixedLineEndings":false,"baseline":{"stamp":")" +
                r->baseline.stamp + R"(","lossy":false}})");
}

TEST(ReadDocument, DecodingCases) {
  ScratchDir dir;
  std::string valid_head(70000, 'a');
  // 1200 two-byte characters, one per 50 bytes up to 60000. With that many valid ones, a single
  // stray byte leaves the file UTF-8 and makes it lossy; after plain ASCII the same byte turns it
  // into windows-1252, which loses nothing.
  for (std::size_t i = 0; i < 60000; i += 50) valid_head.replace(i, 2, "\xC3\xA9");
  struct Case {
    const char* name;
    std::string data;
    const char* id;
    std::string text;  // empty: not checked
    const char* ending;
    bool lossy;
    bool mixed;
  };
  // The most frequent ending wins: two CRLF against one LF gives CRLF, one against one gives LF. A
  // text without breaks also reports LF. The odd byte at the end of UTF-16 becomes U+FFFD and sets
  // the loss flag.
  const std::vector<Case> cases = {
      {"crlf and lf", "a\r\nb\r\nc\nd", "utf-8", "a\nb\nc\nd", "CRLF", false, true},
      {"lf tie with crlf", "a\r\nb\nc", "utf-8", "a\nb\nc", "LF", false, true},
      {"cr only", "a\rb\r", "utf-8", "a\nb\n", "CR", false, false},
      {"bom is not text", "\xEF\xBB\xBFhi\n", "utf-8-bom", "hi\n", "LF", false, false},
      {"utf-16 le with odd byte", "\xFF\xFE" + testing::utf16le("ab") + "x", "utf-16le",
       "ab\xEF\xBF\xBD", "LF", true, false},
      {"utf-16 be", "\xFE\xFF" + testing::utf16be("x\r\ny"), "utf-16be", "x\ny", "CRLF", false, false},
      // Valid for 64 KiB, then one stray byte: the whole file decides.
      {"ascii then one stray byte", std::string(70000, 'a') + "\xFF", "windows-1252", "", "LF", false,
       false},
      {"many characters then one stray byte", valid_head + "\xFF", "utf-8", "", "LF", true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto r = read_document(dir.file("c" + std::to_string(n++), c.data));
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(encoding_id(r->encoding), c.id) << c.name;
    if (!c.text.empty()) EXPECT_EQ(r->text, c.text) << c.name;
    EXPECT_EQ(line_ending_name(r->line_ending), c.ending) << c.name;
    EXPECT_EQ(r->lossy_decode, c.lossy) << c.name;
    EXPECT_EQ(r->baseline.lossy, c.lossy) << c.name;
    EXPECT_EQ(r->mixed_line_endings, c.mixed) << c.name;
    // The size is that of the file on disk, with its mark and CRs, not that of the decoded text.
    EXPECT_EQ(r->size_bytes, c.data.size()) << c.name;
  }
}

TEST(ReadDocument, LineEndingVoteLooksAtTheFirst64KiBOfText) {
  ScratchDir dir;
  std::string data;
  while (data.size() < 70000) data += "crlf line\r\n";
  // The 6364 CRLF lines fill the first 70004 bytes, past the 64 KiB that vote. In the whole file
  // the 20000 LFs would win, so CRLF shows that the vote stops early. The mixed flag still has to
  // notice the later LFs.
  for (int i = 0; i < 20000; ++i) data += "lf\n";
  auto r = read_document(dir.file("vote.txt", data));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->line_ending, LineEnding::CRLF);
  EXPECT_TRUE(r->mixed_line_endings);
  EXPECT_EQ(r->text.find('\r'), std::string::npos);
}

TEST(ReadDocument, FullLoadLimitOnBothSides) {
  ScratchDir dir;
  const std::string at = dir.file("at.txt", "x\n");
  // truncate grows the file with zeros, so both sizes are exact without writing 64 MiB.
  ASSERT_EQ(::truncate(at.c_str(), kFullLoadLimit), 0);
  const std::string above = dir.file("above.txt", "x\n");
  ASSERT_EQ(::truncate(above.c_str(), kFullLoadLimit + 1), 0);
  auto ok = read_document(at);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->size_bytes, kFullLoadLimit);
  auto refused = read_document(above);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "file too large to load whole: 67108865 bytes exceeds the 67108864-byte full-load limit");
}

// A source that delivers more than it measured (/dev/zero: its size reads as
// 0 and it never ends) is never read past the limit: a device is not read at
// all, and reads as empty, as open_file maps it.
TEST(ReadDocument, NeverReadsPastTheLimit) {
  // The second argument lowers the limit to 4096 bytes for this call.
  auto r = read_document("/dev/zero", 4096);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text, "");
  EXPECT_EQ(r->size_bytes, 0u);
}

TEST(ReadDocument, MissingFile) {
  auto r = read_document("/no/such/zorvane/file.txt");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(ReadDocument, StampMatchesTheMappedOne) {
  ScratchDir dir;
  const std::string p = dir.file("s.txt", "abc\n");
  auto r = read_document(p);
  auto m = open_mapped_file(p);
  ASSERT_TRUE(r.ok() && m.ok());
  // Both ways of reading build the stamp from size and modification time, so for an unchanged file
  // a stamp from one can be compared with a stamp from the other.
  EXPECT_EQ(r->baseline.stamp, file_stamp((*m)->size, (*m)->modified));
}

}  // namespace
}  // namespace zv
