/*
 * Builds the replacement bytes for an edited window of lines in a larger file, and moves the
 * file's line index over the change. The window's bytes are split into lines and must decode to
 * the text the editor was given. Equal lines at the front and back are then set aside to keep
 * their bytes, and only the run between them is encoded again. A mismatch, a lossy line or an
 * encoding failure comes back as an error value instead of bytes. The index step works on the
 * finished window bytes, and nothing here touches the disk.
 */
#include "fileio/partial_save.hpp"

#include <algorithm>

namespace zv {

namespace {

std::uint64_t unit_size(EncodingKind kind) { return is_utf16(kind) ? 2 : 1; }

// Whether the code unit at p (p + unit <= n) is the ASCII character c.
bool unit_is(const std::uint8_t* d, std::uint64_t p, EncodingKind kind, std::uint8_t c) {
  // In UTF-16 both bytes of the unit must match, so a character that merely shares a byte with c
  // is not mistaken for it: the little-endian bytes 0D 01 are U+010D, not a CR.
  switch (line_break_unit(kind)) {
    case LineBreakUnit::Byte0A: return d[p] == c;
    case LineBreakUnit::Utf16Le0A00: return d[p] == c && d[p + 1] == 0;
    case LineBreakUnit::Utf16Be000A: return d[p] == 0 && d[p + 1] == c;
  }
  return false;
}

const std::uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Input shorter than one unit, such as an empty line, answers false; that test also keeps the
// subtraction below from wrapping.
bool ends_with_cr_unit(std::string_view bytes, EncodingKind kind) {
  const std::uint64_t u = unit_size(kind);
  if (bytes.size() < u) return false;
  return unit_is(bytes_of(bytes), bytes.size() - u, kind, '\r');
}

// c must be ASCII, because in UTF-16 its other byte is written as zero.
void append_unit(std::string& out, EncodingKind kind, char c) {
  switch (line_break_unit(kind)) {
    case LineBreakUnit::Byte0A: out.push_back(c); break;
    case LineBreakUnit::Utf16Le0A00: out.push_back(c); out.push_back('\0'); break;
    case LineBreakUnit::Utf16Be000A: out.push_back('\0'); out.push_back(c); break;
  }
}

// "a\nb\n" gives "a", "b" and a last empty line, unlike split_loaded_lines, which makes no line
// after a final break. Empty content is one empty line unless none_when_empty asks for no lines.
std::vector<std::string> split_content_lines(std::string_view content, bool none_when_empty) {
  std::vector<std::string> out;
  if (content.empty() && none_when_empty) return out;
  std::size_t s = 0;
  while (true) {
    const auto nl = content.find('\n', s);
    if (nl == std::string_view::npos) {
      out.emplace_back(content.substr(s));
      break;
    }
    out.emplace_back(content.substr(s, nl - s));
    s = nl + 1;
  }
  return out;
}

// Calls fn(offset) for the old lines [from, to), walking the chunks in order.
template <class Fn>
void for_each_start(const LineIndex& idx, std::uint64_t from, std::uint64_t to, Fn&& fn) {
  to = std::min(to, idx.line_count);
  if (from >= to) return;
  auto it = std::upper_bound(idx.chunk_first_lines.begin(), idx.chunk_first_lines.end(), from);
  std::size_t c = static_cast<std::size_t>(it - idx.chunk_first_lines.begin()) - 1;
  std::uint64_t line = from;
  for (; c < idx.chunks.size() && line < to; ++c) {
    const PackedOffsets& chunk = idx.chunks[c];
    const std::uint64_t first = idx.chunk_first_lines[c];
    const std::uint64_t stop = std::min<std::uint64_t>(to, first + chunk.size());
    chunk.for_each(static_cast<std::size_t>(line - first), static_cast<std::size_t>(stop - first), fn);
    line = stop;
  }
}

}  // namespace

// Each break offset is the position just past an LF, so it ends one line and starts the next.
// "a\r\nb" gives raw "a\r\n" with content_len 1, then "b" with no break. The raw views point into
// window, which must outlive the result.
std::vector<LoadedLine> split_loaded_lines(std::string_view window, EncodingKind kind) {
  std::vector<LoadedLine> lines;
  const std::uint8_t* d = bytes_of(window);
  const std::uint64_t n = window.size();
  const std::uint64_t u = unit_size(kind);
  LineBreaks lb = make_line_breaks(d, n, 0, n, line_break_unit(kind));
  std::uint64_t s = 0;
  auto add = [&](std::uint64_t e, bool lf) {
    LoadedLine l;
    l.raw = window.substr(s, e - s);
    l.had_lf = lf;
    std::uint64_t content = e - s;
    if (lf) {
      content -= u;
      // Only one CR belongs to the break, so "a\r\r\n" keeps "a\r" as its content. The length test
      // stops an empty line from looking at the unit before its own start.
      if (content >= u && unit_is(d, s + content - u, kind, '\r')) {
        l.had_cr = true;
        content -= u;
      }
    }
    l.content_len = content;
    l.text = decode_bytes(d + s, static_cast<std::size_t>(content), kind);
    lines.push_back(std::move(l));
  };
  while (auto b = next_line_break(lb)) {
    add(*b, true);
    s = *b;
  }
  // A window that ends with a break has s == n here, so no empty line is added, and an empty
  // window gives no lines.
  if (s < n) add(n, false);
  return lines;
}

std::string partial_save_error_text(const PartialSaveError& e) {
  if (const auto* m = std::get_if<LinesMismatch>(&e)) {
    std::string t = "the file on disk no longer matches what was loaded into the editor (" +
                    std::to_string(m->expected) + " lines expected, " + std::to_string(m->found) + " found";
    // Absent when every line both sides have in common matches and only the counts differ.
    if (m->first_difference)
      t += ", first difference at line " + std::to_string(*m->first_difference + 1) + " of the loaded window";
    return t + ")";
  }
  if (const auto* l = std::get_if<LossyLine>(&e)) {
    return "line " + std::to_string(l->line + 1) +
           " of the loaded window contains bytes that aren't valid in this file's encoding, and saving this "
           "edit would replace them with the lossy text shown in the editor";
  }
  if (const auto* x = std::get_if<EncodeError>(&e))
    return encode_error_message(*x) + "; a large file can't be converted to another encoding";
  return "no lines of the file are loaded at this position";
}

std::variant<WindowSaveOutput, PartialSaveError> prepare_window_save(std::string_view window, EncodingKind kind,
                                                                     std::string_view content,
                                                                     const std::vector<std::string>& expected,
                                                                     LineEnding requested) {
  const std::vector<LoadedLine> loaded = split_loaded_lines(window, kind);
  const std::uint64_t found = loaded.size();
  const std::uint64_t want = expected.size();
  // Decoded text is compared, without breaks, so a line whose LF became CRLF on disk still
  // matches. The common lines are checked before the counts so that the error can name the first
  // differing line.
  for (std::uint64_t i = 0; i < std::min(found, want); ++i) {
    if (loaded[i].text != expected[i]) return LinesMismatch{want, found, i};
  }
  if (found != want) return LinesMismatch{want, found, std::nullopt};

  // Empty content means no lines only if none were loaded. With one line loaded it means that this
  // line was emptied, not removed.
  const std::vector<std::string> fresh = split_content_lines(content, want == 0);
  const std::uint64_t count = fresh.size();
  if (found == 0) {
    if (count == 0) return WindowSaveOutput{std::string(window), true};
    return NothingLoaded{};
  }

  std::uint64_t p = 0;
  while (p < std::min(found, count) && loaded[p].text == fresh[p]) ++p;
  std::uint64_t s = 0;
  if (p == found) {
    if (count == found) return WindowSaveOutput{std::string(window), true};
  } else {
    while (s < found && s < count && loaded[found - 1 - s].text == fresh[count - 1 - s] && found - (s + 1) >= p &&
           count - (s + 1) >= p)
      ++s;
  }

  // Only lines about to be replaced or removed are checked. Invalid bytes in prefix and suffix
  // lines are harmless because those lines are copied, not encoded again.
  for (std::uint64_t i = p; i < found - s; ++i) {
    const auto& l = loaded[i];
    if (!decodes_without_loss(bytes_of(l.raw), static_cast<std::size_t>(l.content_len), kind)) return LossyLine{i};
  }

  // The window's own breaks outvote the request; a lone CR is never chosen.
  std::uint64_t crlf = 0, lf = 0;
  for (const auto& l : loaded) {
    if (l.had_cr) ++crlf;
    else if (l.had_lf) ++lf;
  }
  // A tie, including a window with no breaks, falls to the request. CR becomes CRLF because lines
  // are split at LF alone, so a lone CR would join two lines on the next load.
  LineEnding chosen = crlf > lf ? LineEnding::CRLF : lf > crlf ? LineEnding::LF : requested;
  if (chosen == LineEnding::CR) chosen = LineEnding::CRLF;
  // back() is valid because found == 0 has returned above. A window that ended with a break must
  // end with one again, or its last line would run into the text that follows it.
  const bool ended_with_break = loaded.back().had_lf;

  std::string out;
  out.reserve(window.size() + content.size() * (is_utf16(kind) ? 2 : 1) + 16);
  auto put_break = [&](std::string_view line_bytes) {
    // A line whose content ends in CR gets CRLF even when LF is chosen. With a bare LF, "a\r"
    // would read back as "a", its CR taken as part of the break.
    if (chosen == LineEnding::CRLF || ends_with_cr_unit(line_bytes, kind)) append_unit(out, kind, '\r');
    append_unit(out, kind, '\n');
  };

  for (std::uint64_t i = 0; i < p; ++i) {
    const auto& l = loaded[i];
    const bool more = i + 1 < count || ended_with_break;
    // The raw copy keeps the line's own break, even one that differs from chosen. The other branch
    // serves a changed end: "a" followed by a new line gains a break, and "a\nb" cut down to "a"
    // loses one.
    if (l.had_lf && more) {
      out.append(l.raw);
    } else {
      const std::string_view body = l.raw.substr(0, static_cast<std::size_t>(l.content_len));
      out.append(body);
      if (more) put_break(body);
    }
  }
  for (std::uint64_t i = p; i < count - s; ++i) {
    EncodedText e = encode_text(fresh[i], kind);
    if (e.error) return *e.error;
    out.append(e.bytes);
    if (i + 1 < count || ended_with_break) put_break(e.bytes);
  }
  // The last loaded line is also the last new line here, so the raw copies already end with or
  // without a break as the window did.
  for (std::uint64_t i = found - s; i < found; ++i) out.append(loaded[i].raw);
  // A final empty line without a break would vanish on the next load. Turning "a" into "a" plus an
  // empty line therefore writes two breaks, which split_loaded_lines reads back as two lines.
  if (s == 0 && !ended_with_break && count > 0 && fresh.back().empty()) put_break(std::string_view());
  return WindowSaveOutput{std::move(out), false};
}

// The very start of the text, right after any BOM, gives false, since no unit precedes it.
bool is_line_start(const std::uint8_t* data, std::uint64_t len, std::uint64_t offset, EncodingKind kind) {
  const std::uint64_t u = unit_size(kind);
  const std::uint64_t b = bom_length(kind);
  if (offset > len || offset < b + u) return false;
  // An odd distance from the BOM would pair halves of two neighbouring units.
  if (u == 2 && (offset - b) % 2 != 0) return false;
  return unit_is(data, offset - u, kind, '\n');
}

namespace {

// The builder's chunking (at most 1,048,576 starts a chunk), with each chunk's
// room reserved up front: growing tens of millions of starts by doubling
// cost more than the shift itself.
class ShiftWriter {
 public:
  ShiftWriter(std::uint64_t new_len, std::uint64_t expected) : expected_(expected) {
    built_.scanned_to = new_len;
    open_.reserve(room());
  }
  void push(std::uint64_t o) {
    // A full chunk is closed only when another start arrives.
    if (open_.size() >= LineIndexBuilder::kChunkLimit) {
      push_index_chunk(built_, std::move(open_));
      open_ = PackedOffsets{};
      open_.reserve(room());
    }
    open_.push_back(o);
    ++pushed_;
  }
  LineIndex finish() {
    push_index_chunk(built_, std::move(open_));
    drop_trailing_line_start(built_);
    return std::move(built_);
  }
  // Appends the chunks written so far to an index being put together.
  void append_to(LineIndex& out) {
    // Only chunks are handed over, not scanned_to, so the caller has to set that on out.
    push_index_chunk(built_, std::move(open_));
    open_ = PackedOffsets{};
    for (auto& chunk : built_.chunks) push_index_chunk(out, std::move(chunk));
    built_ = LineIndex{};
  }

 private:
  std::size_t room() const {
    // The expected count only sizes reservations; pushing more starts than that still works.
    const std::uint64_t left = expected_ > pushed_ ? expected_ - pushed_ : 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, LineIndexBuilder::kChunkLimit));
  }
  LineIndex built_;
  PackedOffsets open_;
  std::uint64_t expected_;
  std::uint64_t pushed_ = 0;
};

// The same splice one start at a time: for indexes that do not start at their
// first line (never made by the indexer, kept for safety).
LineIndex shift_index_one_by_one(const LineIndex& old, std::uint64_t start, std::uint64_t end,
                                 const std::vector<std::uint64_t>& window_starts, std::int64_t d,
                                 bool file_ends_with_break, std::uint64_t first) {
  const std::uint64_t old_len = old.scanned_to;
  const std::uint64_t new_len = old_len + d;
  // The 3 covers the starts pushed outside both lists: first, old_len and new_len.
  ShiftWriter w(new_len, old.line_count + window_starts.size() + 3);
  w.push(first);
  const auto ls = line_of_offset(old, start);
  for_each_start(old, 1, ls ? *ls + 1 : 0, [&](std::uint64_t o) { w.push(o); });
  if (file_ends_with_break && old_len > first && old_len <= start) w.push(old_len);
  for (std::uint64_t o : window_starts) w.push(o);
  const auto le = line_of_offset(old, end);
  for_each_start(old, le ? *le + 1 : 0, old.line_count, [&](std::uint64_t o) { w.push(o + d); });
  if (file_ends_with_break && old_len > first && old_len > end) w.push(new_len);
  return w.finish();
}

}  // namespace

LineIndex shift_index_after_window(const LineIndex& old, std::uint64_t start, std::uint64_t end,
                                   std::string_view new_window, EncodingKind kind, bool file_ends_with_break) {
  const std::uint64_t old_len = old.scanned_to;
  // Negative when the window shrinks. Replacing bytes 10 to 20 with 7 bytes gives -3, so an old
  // start at 25 becomes 22. Adding it to unsigned offsets relies on wraparound.
  const std::int64_t d = static_cast<std::int64_t>(new_window.size()) - static_cast<std::int64_t>(end - start);
  const std::uint64_t new_len = old_len + d;
  const std::uint64_t first = old.line_count > 0 ? *line_start_offset(old, 0) : text_start(old_len, kind);

  // New line starts: the old ones before the window, the breaks of the new
  // window, the old ones after it moved by d.
  std::vector<std::uint64_t> window_starts;
  LineBreaks lb = make_line_breaks(bytes_of(new_window), new_window.size(), 0, new_window.size(),
                                   line_break_unit(kind));
  while (auto o = next_line_break(lb)) window_starts.push_back(start + *o);

  const auto ls = line_of_offset(old, start);
  const auto le = line_of_offset(old, end);
  if (!ls || !le) return shift_index_one_by_one(old, start, end, window_starts, d, file_ends_with_break, first);

  // Whole chunks before the window are copied and whole chunks after it
  // shifted (block bases only); only the chunks the window touches are
  // written again, start by start.
  const std::uint64_t keep = *ls + 1;   // old lines [0, keep) stay where they are
  // An old line that begins exactly at end is not moved, because a new window ending in a break
  // already yields that start: start + new_window.size() equals end + d.
  const std::uint64_t moved = *le + 1;  // old lines [moved, count) move by d
  LineIndex out;
  const std::size_t n = old.chunks.size();
  auto chunk_end = [&](std::size_t c) { return old.chunk_first_lines[c] + old.chunks[c].size(); };
  std::size_t c = 0;
  for (; c < n && chunk_end(c) <= keep; ++c) push_index_chunk(out, old.chunks[c].clone());
  std::size_t after = c;  // the first chunk wholly in the moved part
  while (after < n && old.chunk_first_lines[after] < moved) ++after;

  std::uint64_t expected = window_starts.size() + 1;
  for (std::size_t k = c; k < after; ++k) expected += old.chunks[k].size();
  ShiftWriter seam(new_len, expected);
  if (c < n) {
    const std::uint64_t from = old.chunk_first_lines[c];
    old.chunks[c].for_each(0, static_cast<std::size_t>(keep - from), [&](std::uint64_t o) { seam.push(o); });
  }
  // Text added after a final break makes the old end a real line start. For "a\nb\n" plus "c",
  // offset 4 was not in the old index but now opens "c".
  if (file_ends_with_break && old_len > first && old_len <= start) seam.push(old_len);
  for (std::uint64_t o : window_starts) seam.push(o);
  // Only the last touched chunk can hold moved lines, since the ones before it end at or before
  // its first line. The test against c avoids using a chunk that was already copied whole.
  if (after > 0 && after - 1 >= c && chunk_end(after - 1) > moved) {
    const std::size_t k = after - 1;
    const std::uint64_t from = old.chunk_first_lines[k];
    old.chunks[k].for_each(static_cast<std::size_t>(std::max(moved, from) - from), old.chunks[k].size(),
                           [&](std::uint64_t o) { seam.push(o + d); });
  }
  seam.append_to(out);
  for (std::size_t k = after; k < n; ++k) {
    PackedOffsets moved_chunk = old.chunks[k].clone();
    moved_chunk.add_to_all(static_cast<std::uint64_t>(d));
    push_index_chunk(out, std::move(moved_chunk));
  }
  // The old index has no start at its end; a final break after the window
  // opens no line in the new one either, so none is added there.
  out.scanned_to = new_len;
  drop_trailing_line_start(out);
  return out;
}

}  // namespace zv
