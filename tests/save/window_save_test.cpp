// The window save: the splice of edited lines (pure cases), then whole window
// saves through the registry, Save As, and the refusals with their texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fileio/partial_save.hpp"
#include "fileio/replace_file.hpp"
#include "save_test_util.hpp"

namespace zv {
namespace {

using namespace savetest;

// The window holds the raw bytes of the loaded lines, expected their decoded text as the editor
// got it, and content the edited text with LF between lines.
struct SpliceCase {
  const char* name;
  EncodingKind kind;
  std::string window;
  std::vector<std::string> expected;
  std::string content;
  // Used when the breaks in the window do not decide. One LF out of one beats a CRLF request; one
  // CRLF against one LF is a tie, and a request for CR then gives CRLF.
  LineEnding requested;
  // Lines that did not change keep their own bytes and breaks, so "2\r\n" stays as it is behind an
  // inserted line, and an invalid byte is copied rather than replaced by what the editor showed
  // for it.
  std::string out;  // the new window bytes
  bool unchanged;
};

// A final LF in the content means one more, empty line: "a\nb\n" is a, b and "", written as
// "a\nb\n\n", since a single final break would not count as a line. For the same reason deleting
// all text leaves "\n". A new line "b\r" cannot take a plain LF, because "b\r\n" would read back
// as "b"; it gets CR LF and becomes "b\r\r\n".
TEST(WindowSplice, Cases) {
  const SpliceCase cases[] = {
      {"last line without break, content ends with LF", EncodingKind::Utf8, "a\nb", {"a", "b"}, "a\nb\n",
       LineEnding::LF, "a\nb\n\n", false},
      {"last line dropped", EncodingKind::Utf8, "a\nb", {"a", "b"}, "a", LineEnding::LF, "a", false},
      {"LF vote beats a CRLF request", EncodingKind::Utf8, "x\ny\n", {"x", "y"}, "x\nY", LineEnding::CRLF, "x\nY\n",
       false},
      {"tie with CR requested gives CRLF", EncodingKind::Utf8, "p\r\nq\n", {"p", "q"}, "p\nQ", LineEnding::CR,
       "p\r\nQ\r\n", false},
      {"line ending in CR gets CR LF", EncodingKind::Utf8, "a\n", {"a"}, "b\r", LineEnding::LF, "b\r\r\n", false},
      {"insert keeps the tail's own bytes", EncodingKind::Utf8, "1\n2\r\n3\n", {"1", "2", "3"}, "1\nX\n2\n3",
       LineEnding::LF, "1\nX\n2\r\n3\n", false},
      {"unchanged lines", EncodingKind::Utf8, "k\r\nl\n", {"k", "l"}, "k\nl", LineEnding::LF, "k\r\nl\n", true},
      {"untouched invalid byte is copied", EncodingKind::Utf8, "ok\n\xFF\n", {"ok", "\xEF\xBF\xBD"},
       "OK\n\xEF\xBF\xBD", LineEnding::LF, "OK\n\xFF\n", false},
      {"delete every line", EncodingKind::Utf8, "a\nb\n", {"a", "b"}, "", LineEnding::LF, "\n", false},
      {"empty window, empty content", EncodingKind::Utf8, "", {}, "", LineEnding::LF, "", true},
      {"utf-16 le CRLF lines", EncodingKind::Utf16Le, utf16le("a\r\nb\r\n"), {"a", "b"}, "a\nB\nc", LineEnding::LF,
       utf16le("a\r\nB\r\nc\r\n"), false},
      {"utf-16 be no BOM", EncodingKind::Utf16BeNoBom, utf16be("q\nw"), {"q", "w"}, "q\nW", LineEnding::LF,
       utf16be("q\nW"), false},
      {"windows-1252 new line", EncodingKind::Windows1252, "a\n\xE9\n", {"a", "\xC3\xA9"}, "a\n\xE2\x82\xAC",
       LineEnding::LF, "a\n\x80\n", false},
  };
  for (const auto& c : cases) {
    auto r = prepare_window_save(c.window, c.kind, c.content, c.expected, c.requested);
    auto* out = std::get_if<WindowSaveOutput>(&r);
    // The message is built only when the check fails. On success the result holds no error, and
    // std::get would throw.
    ASSERT_NE(out, nullptr) << c.name << ": " << partial_save_error_text(std::get<PartialSaveError>(r));
    EXPECT_EQ(out->bytes, c.out) << c.name;
    EXPECT_EQ(out->unchanged, c.unchanged) << c.name;
  }
}

// Line numbers in these texts count from 1 within the window, not within the file. The difference
// is left out when the lines both sides have are equal and only the counts differ.
TEST(WindowSplice, Refusals) {
  struct Case {
    const char* name;
    EncodingKind kind;
    std::string window;
    // The second line of the invalid case is expected as U+FFFD, which is how the byte FF is
    // shown. The window matches, so the refusal comes from editing that line.
    std::vector<std::string> expected;
    std::string content;
    std::string text;
  } cases[] = {
      {"first difference", EncodingKind::Utf8, "a\nx\n", {"a", "b", "c"}, "a",
       "the file on disk no longer matches what was loaded into the editor (3 lines expected, 2 found, first "
       "difference at line 2 of the loaded window)"},
      {"counts differ", EncodingKind::Utf8, "a\nb\n", {"a"}, "a",
       "the file on disk no longer matches what was loaded into the editor (1 lines expected, 2 found)"},
      {"changed invalid line", EncodingKind::Utf8, "ok\n\xFF\n", {"ok", "\xEF\xBF\xBD"}, "ok\nX",
       "line 2 of the loaded window contains bytes that aren't valid in this file's encoding, and saving this "
       "edit would replace them with the lossy text shown in the editor"},
      {"nothing loaded", EncodingKind::Utf8, "", {}, "z", "no lines of the file are loaded at this position"},
      {"not in windows-1252", EncodingKind::Windows1252, "a\n", {"a"}, "\xC4\x80",
       "the character '\xC4\x80' (U+0100) cannot be saved as Windows-1252; a large file can't be converted to "
       "another encoding"},
  };
  for (const auto& c : cases) {
    auto r = prepare_window_save(c.window, c.kind, c.content, c.expected, LineEnding::LF);
    auto* e = std::get_if<PartialSaveError>(&r);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(partial_save_error_text(*e), c.text) << c.name;
  }
}

TEST(WindowSplice, LineStartsAndRegionLines) {
  const std::string u8 = "ab\ncd";
  auto d = reinterpret_cast<const std::uint8_t*>(u8.data());
  // Offset 0 is not reported, although the first line begins there: the question is whether a
  // break ends right before the offset. Offset 5 is the end of a text without a final break.
  EXPECT_FALSE(is_line_start(d, u8.size(), 0, EncodingKind::Utf8));
  EXPECT_TRUE(is_line_start(d, u8.size(), 3, EncodingKind::Utf8));
  EXPECT_FALSE(is_line_start(d, u8.size(), 5, EncodingKind::Utf8));
  // Six bytes: BOM, "a", LF. Offset 6 is the end and follows a break. Offset 5 comes right after
  // the byte 0A but lies inside the two-byte LF, so a check of single bytes would get it wrong.
  const std::string le = std::string("\xFF\xFE", 2) + utf16le("a\n");
  auto l = reinterpret_cast<const std::uint8_t*>(le.data());
  EXPECT_FALSE(is_line_start(l, le.size(), 2, EncodingKind::Utf16Le));
  EXPECT_TRUE(is_line_start(l, le.size(), 6, EncodingKind::Utf16Le));
  EXPECT_FALSE(is_line_start(l, le.size(), 5, EncodingKind::Utf16Le));

  // A CR is dropped only as part of CR LF, and a final break opens no further line. This differs
  // from the edited content of a window, where a final LF stands for an empty last line.
  EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(split_lines("a\rb\r"), (std::vector<std::string>{"a\rb\r"}));
  EXPECT_TRUE(split_lines("").empty());
}

struct WindowSave : ::testing::Test {
  Scratch scratch;
  DocumentRegistry registry;
  Recorder recorder;

  // A failed ASSERT here leaves this helper only; the calling test runs on.
  void open(const std::string& path) { ASSERT_TRUE(open_document(recorder.sink(), registry, path).ok()); }
  Result<SaveFileResult> save(const std::string& path, const std::string& content, const SaveWindow& w,
                              std::optional<SaveFormat> format = std::nullopt, SaveOptions options = {},
                              std::optional<DocumentBaseline> expected = std::nullopt) {
    return save_document(recorder.sink(), registry, path, content, w, format, options, expected);
  }
  // A missing file gives an empty stamp instead of a failure.
  std::string stamp_of(const std::string& path) {
    auto md = read_file_metadata(path);
    return md ? file_stamp(md->identity.size, md->identity.modified) : "";
  }
  // The window save has its own wording for a changed file, without the CHANGED_ON_DISK prefix of
  // the whole-file save. When the loaded lines differ, the details are appended to it.
  std::string changed_text(const std::string& source) {
    return "Cannot save: " + source +
           " was changed on disk (by another program, or saved from another Zorvane window) since it was opened. "
           "Your edits are still in the editor; copy them somewhere safe, then reopen the file.";
  }
};

TEST_F(WindowSave, EditedLineIsSplicedAndTheIndexFollows) {
  const std::string path = scratch.path("big.txt");
  write_file(path, "l0\nl1\nl2\nl3\nl4\n");
  open(path);
  const std::string stamp = stamp_of(path);
  auto r = save(path, "L1\nnew\nl2", window_of(1, 3, {"l1", "l2"}), std::nullopt, {}, DocumentBaseline{stamp, false});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(path), "l0\nL1\nnew\nl2\nl3\nl4\n");
  EXPECT_EQ(r->size_bytes, 19u);
  ASSERT_TRUE(r->window);
  // The reply lists the lines now standing in the window, including the inserted one.
  EXPECT_EQ(r->window->region_lines, (std::vector<std::string>{"L1", "new", "l2"}));
  EXPECT_TRUE(r->window->index_complete);
  EXPECT_EQ(r->window->line_count, 6u);
  EXPECT_EQ(r->line_ending, LineEnding::LF);
  EXPECT_EQ(r->baseline->stamp, stamp_of(path));
  const SharedIndex& e = registry.map.at(path);
  std::lock_guard<std::mutex> g(e.index->mutex);
  // The starts 0 and 3 stay, 6 and 10 come from the new bytes, and the old starts 9 and 12 behind
  // the window move by four to 13 and 16.
  EXPECT_EQ(all_starts(e.index->state.line_starts), (std::vector<std::uint64_t>{0, 3, 6, 10, 13, 16}));
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

// An equal stamp shows that the file was not rewritten, and the same index object that its entry
// was not replaced. The reply is still filled in as for a real save.
TEST_F(WindowSave, UnchangedContentWritesNothing) {
  const std::string path = scratch.path("same.txt");
  write_file(path, "a\nb\nc\n");
  open(path);
  const std::string stamp = stamp_of(path);
  const auto before = registry.map.at(path).index;
  auto r = save(path, "b\nc", window_of(1, 3, {"b", "c"}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(stamp_of(path), stamp);
  EXPECT_EQ(r->size_bytes, 6u);
  EXPECT_EQ(r->baseline->stamp, stamp);
  EXPECT_EQ(r->window->line_count, 3u);
  EXPECT_EQ(registry.map.at(path).index, before);
}

TEST_F(WindowSave, SaveAsCopiesTheSourceAndOpensTheTarget) {
  const std::string src = scratch.path("src.txt");
  const std::string dst = scratch.path("dst.txt");
  write_file(src, "one\ntwo\nthree\n");
  ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
  open(src);
  const auto source_index = registry.map.at(src).index;

  // The window is read and checked in the source, and the rest of the source is copied around it.
  // Unchanged content must still be written here, because the target is another file.
  auto copy = save(dst, "two", window_of(1, 2, {"two"}, src));
  ASSERT_TRUE(copy.ok()) << copy.error();
  EXPECT_EQ(read_file(dst), read_file(src));
  struct stat st {};
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // a new target takes the source's permissions
  // Unlike a whole-file save to a path that is not open, this one adds an entry for the target.
  // The source keeps its own.
  ASSERT_EQ(registry.map.count(dst), 1u);
  EXPECT_EQ(registry.map.at(src).index, source_index);

  const std::string dst2 = scratch.path("dst2.txt");
  // One line becomes two, so the new file has four lines while the source stays as it was.
  auto edited = save(dst2, "TWO\n2b", window_of(1, 2, {"two"}, src));
  ASSERT_TRUE(edited.ok()) << edited.error();
  EXPECT_EQ(read_file(dst2), "one\nTWO\n2b\nthree\n");
  EXPECT_EQ(read_file(src), "one\ntwo\nthree\n");
  EXPECT_EQ(edited->window->line_count, 4u);
}

TEST_F(WindowSave, Refusals) {
  const std::string path = scratch.path("doc.txt");
  write_file(path, "a\nb\n");
  open(path);
  // Names the same file with a different key. A window save looks for exactly this key and
  // refuses, where a whole-file save finds entries by their file.
  const std::string alias = scratch.dir() + "/./doc.txt";

  auto not_open = save(alias, "a", window_of(0, 1, {"a"}));
  ASSERT_FALSE(not_open.ok());
  EXPECT_EQ(not_open.error(), "Cannot save: " + alias + " is no longer open. Reopen it and redo the edit.");

  auto convert = save(path, "a", window_of(0, 1, {"a"}), SaveFormat{EncodingKind::Windows1252, LineEnding::LF});
  ASSERT_FALSE(convert.ok());
  EXPECT_EQ(convert.error(), "Cannot save: this large file is UTF-8 and can't be converted to Windows-1252 in place.");

  // The file itself has not changed; a baseline that disagrees with it is enough to refuse.
  auto stale = save(path, "A", window_of(0, 1, {"a"}), std::nullopt, {}, DocumentBaseline{"1:0.000000000:0", false});
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), changed_text(path));

  auto mismatch = save(path, "A", window_of(0, 2, {"a", "c"}));
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error(),
            changed_text(path) +
                " (the file on disk no longer matches what was loaded into the editor (2 lines expected, 2 found, "
                "first difference at line 2 of the loaded window)).");

  auto beyond = save(path, "z", window_of(10, 12, {}));
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "Cannot save: no lines of the file are loaded at this position.");
  // Checked once after all five refusals: none of them may have written or left a temporary file.
  EXPECT_EQ(read_file(path), "a\nb\n");
  EXPECT_TRUE(temp_files_in(scratch.dir()).empty());
}

TEST_F(WindowSave, GrownFileIsRefusedWhateverTheOptions) {
  const std::string path = scratch.path("grow.txt");
  write_file(path, "a\nb\n");
  open(path);
  write_file(path, "a\nb\nappended\n");
  SaveOptions all{true, true, true};
  auto r = save(path, "A", window_of(0, 1, {"a"}), std::nullopt, all);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), changed_text(path));
  EXPECT_EQ(read_file(path), "a\nb\nappended\n");
}

TEST_F(WindowSave, WindowOfALargeFileRestartsItsIndexer) {
  // More than 2000 lines and an index not complete yet at the save: the new
  // entry gets a fresh first index and its own background indexer.
  const std::string path = scratch.path("many.txt");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  write_file(path, text);
  {
    auto m = open_mapped_file(path);
    ASSERT_TRUE(m.ok());
    // Stopping at 2000 of 5000 lines leaves the index incomplete, and since the entry is put in by
    // hand, no indexer is running for it. The block also lets go of the mapping before the save.
    IndexState st = build_initial_index((*m)->data(), (*m)->len(), 2000, EncodingKind::Utf8);
    registry.map[path] = make_shared_index(*m, std::move(st), EncodingKind::Utf8);
  }
  auto r = save(path, "LINE 10", window_of(10, 11, {"line 10"}));
  ASSERT_TRUE(r.ok()) << r.error();
  // The total is not known yet at the time of the reply, so the line count is left empty rather
  // than given as a partial number.
  EXPECT_FALSE(r->window->line_count);
  EXPECT_FALSE(r->window->index_complete);
  const SharedIndex e = registry.map.at(path);
  // Must come before recorder.mu is taken: the sink locks the same mutex, so holding it while
  // waiting could block the indexer in an event.
  wait_index_complete(e);
  EXPECT_EQ(index_status(e).line_count, 5000u);
  std::unique_lock<std::mutex> g(recorder.mu);
  // The event may have arrived before the wait begins, so all recorded events are searched, not
  // just new ones. One line was replaced by one, so the total stays 5000.
  recorder.cv.wait(g, [&] {
    for (auto& [name, payload] : recorder.events)
      if (name == "line-index-complete" && payload["lineCount"] == 5000) return true;
    return false;
  });
}

// The edited text has LF between its lines, but the single break of the window is CR LF, so both
// new lines are written with it. The reply reports that ending too, where a whole-file save
// without a format would use LF.
TEST_F(WindowSave, NoFormatUsesTheDetectedEndingInTheReply) {
  const std::string path = scratch.path("crlf.txt");
  write_file(path, "a\r\nb\r\nc\r\n");
  open(path);
  auto r = save(path, "B\nb2", window_of(1, 2, {"b"}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->line_ending, LineEnding::CRLF);
  EXPECT_EQ(read_file(path), "a\r\nB\r\nb2\r\nc\r\n");
}

}  // namespace
}  // namespace zv
