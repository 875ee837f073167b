// Search over a file's bytes, page by page of hits: UTF-8 in place, the other
// encodings decoded a window of 4 to 8 MiB at a time.
#include <cstring>
#include <memory>

#include "fileio/document.hpp"
#include "fileio/mapped_guard.hpp"
#include "search/matcher.hpp"
#include "search/decode_window.hpp"
#include "search/text_scan.hpp"

namespace zv {
namespace {

constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
// The literal path is asked for hits a stretch at a time, and the position is
// moved over each stretch while it is still in cache: one trip through memory
// instead of two on a file with few hits.
constexpr std::size_t kStretch = 256 * 1024;
constexpr std::uint64_t kWindow = 4 * 1024 * 1024;
constexpr std::uint64_t kWindowMax = 8 * 1024 * 1024;

struct ScanState {
  SearchFileResult result;
  std::uint64_t limit = 1;
  bool failed = false;
};

// UTF-8 kinds: the subject is the map from the start offset on, in place.
void scan_utf8(Matcher& m, const std::uint8_t* subject, std::size_t slen, std::uint64_t base,
               SearchResume pos, ScanState& st) {
  HitIterator it(m, subject, slen);
  std::size_t done = 0;  // subject offset up to which pos has been moved
  const bool stretches = m.is_literal();
  Hit h;
  for (;;) {
    const FindStatus fs = it.next(h, stretches ? it.position() + kStretch : kNoStop);
    if (fs == FindStatus::NotBefore) {
      advance_search_position(pos, subject + done, it.position() - done);
      done = it.position();
      continue;
    }
    if (fs == FindStatus::Failed) {
      st.failed = true;
      return;
    }
    if (fs == FindStatus::NoHit) return;
    if (h.start > done) advance_search_position(pos, subject + done, h.start - done);
    done = h.start > done ? h.start : done;
    if (st.result.matches.size() >= st.limit) {
      st.result.next_offset = base + h.start;
      st.result.next_resume = pos;
      return;
    }
    const std::uint64_t units = utf16_unit_count(subject + h.start, h.end - h.start);
    st.result.matches.push_back(SearchMatch{base + h.start, base + h.end, pos.line, pos.column, units});
    advance_search_position(pos, subject + h.start, h.end - h.start);
    done = h.end;
  }
}

struct Window {
  std::uint64_t from = 0, to = 0;
};

std::uint64_t window_end(const std::uint8_t* data, std::uint64_t len, std::uint64_t f, int w, bool be) {
  if (f + kWindow >= len) return len;
  const std::uint64_t look_to = len < f + kWindowMax ? len : f + kWindowMax;
  if (auto off = search_detail::find_raw_break(data + f + kWindow, look_to - (f + kWindow), w, be))
    return f + kWindow + *off;
  if (len <= f + kWindowMax) return len;
  if (w == 2) {
    // Never split a surrogate pair: stop before a high surrogate.
    const std::uint8_t hi = be ? data[f + kWindow - 2] : data[f + kWindow - 1];
    if ((hi & 0xFC) == 0xD8) return f + kWindow - 2;
  }
  return f + kWindow;
}

// One decoded window: hits of T, offsets mapped back through unit counts (each
// unit of the file decodes to exactly one UTF-16 unit).
bool scan_window(Matcher& m, const char* text, std::size_t text_len, std::uint64_t f, std::uint64_t file_len,
                 int w, SearchResume& pos, ScanState& st) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text);
  HitIterator it(m, s, text_len);
  std::size_t done = 0;
  std::uint64_t units_done = 0;
  Hit h;
  for (;;) {
    const FindStatus fs = it.next(h, kNoStop);
    if (fs == FindStatus::Failed) {
      st.failed = true;
      return false;
    }
    if (fs != FindStatus::Hit) break;
    if (h.start > done) {
      units_done += utf16_unit_count(s + done, h.start - done);
      advance_search_position(pos, s + done, h.start - done);
      done = h.start;
    }
    // A final odd byte decodes to one unit of two bytes: keep offsets in the file.
    const std::uint64_t a = std::min(file_len, f + units_done * w);
    if (st.result.matches.size() >= st.limit) {
      st.result.next_offset = a;
      st.result.next_resume = pos;
      return false;
    }
    const std::uint64_t units = utf16_unit_count(s + h.start, h.end - h.start);
    const std::uint64_t b = std::min(file_len, a + units * w);
    st.result.matches.push_back(SearchMatch{a, b, pos.line, pos.column, units});
    advance_search_position(pos, s + h.start, h.end - h.start);
    units_done += units;
    done = h.end;
  }
  advance_search_position(pos, s + done, text_len - done);
  return true;
}

}  // namespace

Result<SearchFileResult> search_bytes(const std::uint8_t* data, std::uint64_t len, EncodingKind kind,
                                      std::string_view query, const SearchOptions& options,
                                      std::uint64_t start_offset, std::uint64_t max_matches,
                                      std::optional<SearchResume> resume) {
  ScanState st;
  st.limit = max_matches == 0 ? 1 : max_matches;
  if (query.empty()) return std::move(st.result);

  const bool utf8 = kind == EncodingKind::Utf8 || kind == EncodingKind::Utf8Bom;
  auto compiled = Matcher::compile(query, options, utf8 ? PatternVariant::Bytes : PatternVariant::Text);
  if (!compiled) return std::move(compiled).take_error();
  Matcher& m = compiled.value();

  const std::uint64_t bom = bom_length(kind);
  const std::uint64_t text_from = std::min(bom, len);
  std::uint64_t s = start_offset;
  if (s < text_from) s = text_from;
  if (s > len) s = len;

  if (utf8) {
    auto guarded = guard_mapped_reads([&] {
      SearchResume pos;
      if (resume) pos = *resume;
      else advance_search_position(pos, data + text_from, s - text_from);
      scan_utf8(m, data + s, static_cast<std::size_t>(len - s), s, pos, st);
    });
    if (!guarded) return std::move(guarded).take_error();
    if (st.failed) return make_error(m.error());
    return std::move(st.result);
  }

  const bool u16 = is_utf16(kind);
  const int w = u16 ? 2 : 1;
  const bool be = kind == EncodingKind::Utf16Be || kind == EncodingKind::Utf16BeNoBom;
  if (u16 && ((s - text_from) & 1)) --s;
  SearchResume pos;
  if (resume) {
    pos = *resume;
  } else {
    const std::uint64_t from = std::min(bom, s);
    search_detail::RawBreaks rb;
    auto guarded = guard_mapped_reads([&] { rb = search_detail::count_raw_breaks(data + from, s - from, w, be); });
    if (!guarded) return std::move(guarded).take_error();
    const std::uint64_t line_start = rb.last_after ? from + *rb.last_after : from;
    pos.line = rb.count;
    pos.column = (s - line_start) / w;
  }
  if (s >= len) return std::move(st.result);

  // UTF-16 windows are decoded straight from the map under the guard into one
  // reused buffer; Windows-1252 windows are copied out under the guard and
  // decoded after. Either way a file truncated meanwhile fails the call
  // instead of the process.
  const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(len - s, kWindowMax));
  std::unique_ptr<char[]> text(u16 ? new char[search_detail::utf16_decode_capacity(span)] : nullptr);
  std::vector<std::uint8_t> raw;
  if (!u16) raw.reserve(span);
  for (std::uint64_t f = s; f < len;) {
    std::uint64_t e = 0;
    std::size_t text_len = 0;
    std::string decoded;
    auto guarded = guard_mapped_reads([&] {
      e = window_end(data, len, f, w, be);
      if (u16) {
        text_len = search_detail::decode_utf16_into(data + f, static_cast<std::size_t>(e - f), be, text.get());
      } else {
        raw.resize(static_cast<std::size_t>(e - f));
        std::memcpy(raw.data(), data + f, static_cast<std::size_t>(e - f));
      }
    });
    if (!guarded) return std::move(guarded).take_error();
    const char* t = text.get();
    if (!u16) {
      decoded = decode_bytes(raw.data(), raw.size(), kind);
      t = decoded.data();
      text_len = decoded.size();
    }
    if (!scan_window(m, t, text_len, f, len, w, pos, st)) break;
    f = e;
  }
  if (st.failed) return make_error(m.error());
  return std::move(st.result);
}

Result<SearchFileResult> search_mapped_file(const std::string& path, std::string_view query,
                                            const SearchOptions& options, std::uint64_t start_offset,
                                            std::uint64_t max_matches,
                                            std::optional<SearchResume> resume) {
  // The map and the compiled pattern go before the reply is written.
  auto mapped = open_mapped_file(path);
  if (!mapped) return std::move(mapped).take_error();
  const std::shared_ptr<const MappedFile> file = std::move(mapped).value();
  EncodingKind kind = EncodingKind::Utf8;
  auto sniffed = guard_mapped_reads([&] { kind = sniff_encoding(file->data(), file->len()); });
  if (!sniffed) return std::move(sniffed).take_error();
  return search_bytes(file->data(), file->len(), kind, query, options, start_offset, max_matches, resume);
}

}  // namespace zv
