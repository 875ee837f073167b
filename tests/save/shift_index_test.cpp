// After random window edits the shifted index must equal a fresh index of the
// written bytes, for single-byte and UTF-16 kinds, with and without a BOM and a
// final line break. Fixed seeds.
#include <gtest/gtest.h>

#include <random>

#include "fileio/partial_save.hpp"
#include "save_test_util.hpp"

namespace zv {
namespace {

using namespace savetest;

// The BOM goes in front of the encoded body as raw bytes: three for Utf8Bom, two in the matching
// byte order for the UTF-16 kinds. Other kinds get the body alone.
std::string encode_ascii(const std::string& s, EncodingKind kind) {
  std::string body = encode_text(s, kind).bytes;
  switch (kind) {
    case EncodingKind::Utf8Bom: return "\xEF\xBB\xBF" + body;
    case EncodingKind::Utf16Le: return std::string("\xFF\xFE", 2) + body;
    case EncodingKind::Utf16Be: return std::string("\xFE\xFF", 2) + body;
    default: return body;
  }
}

// CR sits at index 4 of the alphabet, so allow_cr = false stops the draw at index 3 and a CR can
// then come only from a CR LF break. With allow_cr a CR may land inside a line, where it is text,
// or right before the break. Zero lines give an empty string.
std::string random_lines(std::mt19937& rng, int max_lines, bool allow_cr) {
  static const char alphabet[] = "ab \t\r";
  std::uniform_int_distribution<int> lines(0, max_lines), len(0, 6), ch(0, allow_cr ? 4 : 3), coin(0, 1);
  std::string s;
  const int n = lines(rng);
  for (int i = 0; i < n; ++i) {
    const int l = len(rng);
    for (int k = 0; k < l; ++k) s.push_back(alphabet[ch(rng)]);
    // Inner lines need a break to stay separate; the last line gets one by a coin, so texts with
    // and without a final break both occur. The second coin picks LF or CR LF.
    if (i + 1 < n || coin(rng)) s += coin(rng) ? "\n" : "\r\n";
  }
  return s;
}

// Replaces the zero-based lines from start_line up to, but not including, end_line with content.
struct Edit {
  std::uint64_t start_line, end_line;
  std::string content;
};

// Lines are drawn up to line_count + 1, so either end may lie past the file. Swapping keeps a <=
// b, and a == b means an empty range. One edit in four has its content cleared and becomes a
// deletion.
Edit random_edit(std::mt19937& rng, std::uint64_t line_count) {
  std::uniform_int_distribution<std::uint64_t> line(0, line_count + 1);
  std::uint64_t a = line(rng), b = line(rng);
  if (a > b) std::swap(a, b);
  std::uniform_int_distribution<int> coin(0, 3);
  std::string content = random_lines(rng, 4, false);
  // Often keep some loaded lines around the edit, as a real window does.
  if (coin(rng) == 0) content.clear();
  return Edit{a, b, content};
}

// The same starts cut into chunks of the given sizes (cycled): the indexer
// makes chunks of any size, and the shift copies whole ones.
LineIndex rechunk(const LineIndex& one, const std::vector<std::size_t>& sizes) {
  const std::vector<std::uint64_t> starts = all_starts(one);
  LineIndex out;
  std::size_t k = 0;
  for (std::size_t at = 0; at < starts.size(); ++k) {
    // The last chunk takes what is left: eight starts with sizes 3, 1, 2 give chunks of 3, 1, 2
    // and 2. A size of zero would never advance the loop.
    const std::size_t n = std::min(sizes[k % sizes.size()], starts.size() - at);
    push_index_chunk(out, std::vector<std::uint64_t>(starts.begin() + at, starts.begin() + at + n));
    at += n;
  }
  // Callers use scanned_to as the end of the file when a line has no start, so it must come along
  // with the starts.
  out.scanned_to = one.scanned_to;
  return out;
}

class ShiftIndex : public ::testing::TestWithParam<EncodingKind> {};

// Each round edits a random text, then builds the index twice: once by shifting the old one, once
// by indexing the edited bytes from scratch.
TEST_P(ShiftIndex, EqualsAFreshIndexAfterRandomEdits) {
  const EncodingKind kind = GetParam();
  std::mt19937 rng(20261219u + static_cast<unsigned>(kind));
  int checked = 0;
  for (int iter = 0; iter < 600; ++iter) {
    const std::string old = encode_ascii(random_lines(rng, 12, true), kind);
    auto od = reinterpret_cast<const std::uint8_t*>(old.data());
    // The limit of 1 << 20 lines is far above the twelve a text can have, so the index is complete
    // at once.
    IndexState oi = build_initial_index(od, old.size(), 1u << 20, kind);
    ASSERT_TRUE(oi.complete);
    // Every other index in small chunks, as a multi-chunk index of a large file.
    const LineIndex idx = iter % 2 ? rechunk(oi.line_starts, {3, 1, 2}) : std::move(oi.line_starts);

    const Edit e = random_edit(rng, idx.line_count);
    const std::uint64_t end = line_start_offset(idx, e.end_line).value_or(idx.scanned_to);
    const std::uint64_t start = std::min(line_start_offset(idx, e.start_line).value_or(idx.scanned_to), end);
    const std::string window = old.substr(start, end - start);
    // The expected lines come from the same bytes as the window, so the comparison with the loaded
    // text cannot be what refuses a save here.
    std::vector<std::string> expected;
    for (const auto& l : split_loaded_lines(window, kind)) expected.push_back(l.text);

    auto prepared = prepare_window_save(window, kind, e.content, expected, LineEnding::LF);
    auto* out = std::get_if<WindowSaveOutput>(&prepared);
    if (!out) continue;  // nothing loaded at this position
    const std::string fresh_bytes = old.substr(0, start) + out->bytes + old.substr(end);
    // The starts alone do not tell whether the old file ended in a break: "abc" and "ab\n" both
    // have the single start 0 and a length of 3. The shift never sees the old bytes, so it is
    // told.
    const bool ends_with_break = is_line_start(od, old.size(), old.size(), kind);
    LineIndex shifted = shift_index_after_window(idx, start, end, out->bytes, kind, ends_with_break);
    IndexState fresh = build_initial_index(reinterpret_cast<const std::uint8_t*>(fresh_bytes.data()),
                                           fresh_bytes.size(), 1u << 20, kind);
    // Starts are compared as one flat list, because the two indexes may be cut into chunks
    // differently.
    ASSERT_EQ(all_starts(shifted), all_starts(fresh.line_starts))
        << "iteration " << iter << " lines " << e.start_line << ".." << e.end_line;
    ASSERT_EQ(shifted.line_count, fresh.line_starts.line_count);
    ASSERT_EQ(shifted.scanned_to, fresh_bytes.size());
    ++checked;
  }
  // Refused edits are skipped, so this makes sure that more than half of the rounds were really
  // compared.
  EXPECT_GT(checked, 300);
}

// The same comparison through a real save: the index left in the registry must match one built
// from the file as read back from disk.
TEST_P(ShiftIndex, SavedWindowLeavesTheRegistryWithAFreshIndex) {
  const EncodingKind kind = GetParam();
  std::mt19937 rng(77u + static_cast<unsigned>(kind));
  Scratch scratch;
  DocumentRegistry registry;
  Recorder recorder;
  const std::string path = scratch.path("doc.txt");
  int checked = 0;
  for (int iter = 0; iter < 25; ++iter) {
    // A first line without CR keeps the kind detectable by sniffing.
    write_file(path, encode_ascii("first line here\n" + random_lines(rng, 10, true), kind));
    ASSERT_TRUE(open_document(recorder.sink(), registry, path).ok());
    ASSERT_EQ(registry.map.at(path).encoding_kind, kind);
    // No copy of the entry is kept here: it would count as a reader of the file.
    const IndexStatus st = index_status(registry.map.at(path));
    const Edit e = random_edit(rng, st.line_count);
    std::vector<std::string> expected;
    {
      // The range result ends with this block, before the save; its text is kept as the expected
      // lines.
      auto range = read_line_range(registry, path, e.start_line, e.end_line);
      ASSERT_TRUE(range.ok());
      expected = range->lines;
    }
    auto r = save_document(recorder.sink(), registry, path, e.content, window_of(e.start_line, e.end_line, expected),
                           std::nullopt, {}, std::nullopt);
    if (!r.ok()) {
      // An edit past the end may be refused, but with this text only; another error fails the
      // test.
      ASSERT_EQ(r.error(), "Cannot save: no lines of the file are loaded at this position.");
      continue;
    }
    const std::string now = read_file(path);
    IndexState fresh = build_initial_index(reinterpret_cast<const std::uint8_t*>(now.data()), now.size(), 1u << 20, kind);
    // This copy lives inside the loop body, so it is gone before the next round writes and saves
    // the file.
    const SharedIndex after = registry.map.at(path);
    ASSERT_TRUE(index_is_complete(after));
    std::lock_guard<std::mutex> g(after.index->mutex);
    ASSERT_EQ(all_starts(after.index->state.line_starts), all_starts(fresh.line_starts)) << "iteration " << iter;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

// Edits whose first and last lines fall on chunk and block edges, over an
// index of many chunks: the shift equals a fresh index of the written bytes,
// and lookups by offset work on the copied and shifted chunks.
TEST(ShiftIndexChunks, EditsOnChunkAndBlockEdgesEqualAFreshIndex) {
  // The sizes add up to 532, so 1400 starts fill two full cycles and part of a third, 23 chunks in
  // all.
  const std::vector<std::size_t> sizes = {1, 63, 64, 65, 130, 7, 200, 2};
  // Lines of 0..299 bytes: distances of several widths in one file.
  std::string text;
  // 37 and 300 share no factor, so any 300 lines in a row take each length from 0 to 299 once.
  // With the LF, neighbouring starts are 1 to 300 bytes apart.
  for (int i = 0; i < 1400; ++i) text += std::string((i * 37) % 300, static_cast<char>('a' + i % 26)) + "\n";
  for (const bool final_break : {true, false}) {
    const std::string old = final_break ? text : text + "tail";
    auto od = reinterpret_cast<const std::uint8_t*>(old.data());
    IndexState oi = build_initial_index(od, old.size(), 1u << 20, EncodingKind::Utf8);
    ASSERT_TRUE(oi.complete);
    const LineIndex idx = rechunk(oi.line_starts, sizes);
    const std::uint64_t count = idx.line_count;
    std::vector<std::uint64_t> edges = {0, 1, 2, count - 1, count, count + 1};
    // For the first chunk, first - 1 wraps to the largest 64-bit value; the bound check below
    // drops it together with the edges past count + 1.
    for (std::uint64_t first : idx.chunk_first_lines)
      for (std::uint64_t e : {first - 1, first, first + 1, first + 63, first + 64, first + 65})
        if (e <= count + 1) edges.push_back(e);
    const std::vector<std::string> contents = {"", "x", "new line\n", "a\nb\n\nc", std::string(400, 'w') + "\n"};
    int checked = 0;
    for (std::size_t i = 0; i < edges.size(); i += 3)
      for (std::size_t j = i; j < edges.size(); j += 5)
        for (const auto& content : contents) {
          // The edges are not sorted, so each pair is put in order here. When both are equal the
          // window is empty, and only empty content gets through.
          const std::uint64_t a = std::min(edges[i], edges[j]), b = std::max(edges[i], edges[j]);
          const std::uint64_t end = line_start_offset(idx, b).value_or(idx.scanned_to);
          const std::uint64_t start = std::min(line_start_offset(idx, a).value_or(idx.scanned_to), end);
          const std::string window = old.substr(start, end - start);
          std::vector<std::string> expected;
          for (const auto& l : split_loaded_lines(window, EncodingKind::Utf8)) expected.push_back(l.text);
          auto prepared = prepare_window_save(window, EncodingKind::Utf8, content, expected, LineEnding::LF);
          auto* out = std::get_if<WindowSaveOutput>(&prepared);
          if (!out) continue;
          const std::string fresh_bytes = old.substr(0, start) + out->bytes + old.substr(end);
          LineIndex shifted = shift_index_after_window(idx, start, end, out->bytes, EncodingKind::Utf8, final_break);
          IndexState fresh = build_initial_index(reinterpret_cast<const std::uint8_t*>(fresh_bytes.data()),
                                                 fresh_bytes.size(), 1u << 20, EncodingKind::Utf8);
          const auto want = all_starts(fresh.line_starts);
          ASSERT_EQ(all_starts(shifted), want) << "lines " << a << ".." << b << " content " << content.size();
          ASSERT_EQ(shifted.line_count, want.size());
          ASSERT_EQ(shifted.scanned_to, fresh_bytes.size());
          // The first line of a chunk must be the sum of the sizes before it, or lookups would
          // land on the wrong line.
          std::uint64_t line = 0;
          for (std::size_t c = 0; c < shifted.chunks.size(); ++c) {
            ASSERT_EQ(shifted.chunk_first_lines[c], line);
            line += shifted.chunks[c].size();
          }
          for (std::uint64_t k = 0; k < want.size(); k += 17) {
            ASSERT_EQ(line_of_offset(shifted, want[k]), k);
            // The byte just before the next start still belongs to line k. One-byte lines are left
            // out, since that byte is the start already looked up above.
            if (k + 1 < want.size() && want[k + 1] > want[k] + 1) ASSERT_EQ(line_of_offset(shifted, want[k + 1] - 1), k);
          }
          ++checked;
        }
    EXPECT_GT(checked, 100);
  }
}

// The generated names become part of the test names, so they must be unique and free of characters
// such as "-".
INSTANTIATE_TEST_SUITE_P(Kinds, ShiftIndex,
                         ::testing::Values(EncodingKind::Utf8, EncodingKind::Utf8Bom, EncodingKind::Utf16Le,
                                           EncodingKind::Utf16Be),
                         [](const auto& info) { return std::string(encoding_variant_name(info.param)); });

}  // namespace
}  // namespace zv
