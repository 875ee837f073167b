/*
 * Opens documents by mapping the file, working out how to read its bytes and building a short
 * first line index, then serves ranges of lines from that index. Opening, reading and releasing
 * meet in the registry, which keeps one shared index per path string and, beside it, the set of
 * holders; both are used under the registry lock. A line read maps and registers the path itself
 * when it is absent, so no earlier open is needed. An entry is removed, and its indexer cancelled,
 * once its last holder has let go. Mapped bytes are read inside guard_mapped_reads, so a failed
 * read comes back as an error.
 */
#include "fileio/document_open.hpp"

#include <algorithm>

#include "platform/mapped_guard.hpp"
#include "langdetect/langdetect.hpp"

namespace zv {

// Tests at most 65536 bytes of text after the BOM. A character split by the sample's own end must
// not count as loss, so the cut case is treated apart from the real end of the file.
bool open_sample_is_lossy(const std::uint8_t* data, std::uint64_t len, EncodingKind kind) {
  const std::uint64_t start = text_start(len, kind);
  // A text of exactly 65536 bytes is not cut, so an incomplete character at its end does count as
  // loss.
  const bool cut = start + 65536 < len;
  std::uint64_t stop = cut ? start + 65536 : len;
  switch (kind) {
    // Every byte has a character in this kind, so no input can be lossy.
    case EncodingKind::Windows1252: return false;
    case EncodingKind::Utf8:
    case EncodingKind::Utf8Bom: {
      const std::uint8_t* p = data + start;
      const std::size_t n = stop - start;
      if (is_valid_utf8(p, n)) return false;
      // If the sample ends after two bytes of a three-byte character, a cut sample still passes,
      // while the same bytes at the true end of the file are lossy.
      return !(cut && is_valid_utf8_but_cut_end(p, n));
    }
    default: {
      if (cut) {
        std::uint64_t n = (stop - start) & ~std::uint64_t{1};
        if (n >= 2) {
          const std::uint8_t* u = data + start + n - 2;
          const bool be = kind == EncodingKind::Utf16Be || kind == EncodingKind::Utf16BeNoBom;
          const unsigned v = be ? (u[0] << 8) | u[1] : u[0] | (u[1] << 8);
          // A lead surrogate in the last unit has its partner beyond the cut, and the test below
          // would call it malformed. Dropping it shortens the sample from 65536 to 65534 bytes.
          if (v >= 0xD800 && v <= 0xDBFF) n -= 2;
        }
        stop = start + n;
      }
      return !decodes_without_loss(data + start, stop - start, kind);
    }
  }
}

namespace {

// Carries the results out of the guarded read, so that language detection and filling in the reply
// need no mapped bytes.
struct Prepared {
  EncodingKind kind = EncodingKind::Utf8;
  LineEnding ending = LineEnding::LF;
  std::string sample;  // decoded language sample
  IndexState index;
  bool lossy = false;
};

}  // namespace

// The registry is touched only after mapping and reading have succeeded, so an error from either
// leaves the existing entry for the path in place.
Result<OpenFileResult> open_document(const IndexEventSink& emit, DocumentRegistry& registry,
                                     const std::string& path, const std::string& holder) {
  auto mapped = open_mapped_file(path);
  if (!mapped) return std::move(mapped).take_error();
  std::shared_ptr<const MappedFile> file = std::move(mapped.value());
  const std::uint8_t* data = file->data();
  const std::uint64_t len = file->len();

  Prepared p;
  // Everything here reads mapped bytes, bounded by 64 KiB and 2000 lines.
  auto guarded = guard_mapped_reads([&] {
    // The kind must come first: every later step in this block needs it to find or decode the
    // text.
    p.kind = sniff_encoding(data, static_cast<std::size_t>(len));
    p.ending = detect_line_ending(data, static_cast<std::size_t>(len), p.kind);
    const std::uint64_t ts = text_start(len, p.kind);
    // The 4096-byte cut may split a character, which then decodes to U+FFFD at the end of the
    // sample.
    const std::uint64_t se = std::min(ts + 4096, len);
    p.sample = decode_bytes(data + ts, static_cast<std::size_t>(se - ts), p.kind);
    p.index = build_initial_index(data, len, 2000, p.kind);
    p.lossy = open_sample_is_lossy(data, len, p.kind);
  });
  if (!guarded) return std::move(guarded).take_error();

  // A path without a last component gives an empty name, not an error.
  const auto name = last_path_component(path);
  const std::string file_name = name ? std::string(*name) : std::string();
  const LanguageDetection detection = guess_language(file_name, std::string_view(p.sample));
  const EditorMode mode = choose_editor_mode(file_name, detection);

  OpenFileResult r;
  r.path = path;
  r.size_bytes = len;
  r.encoding = p.kind;
  r.line_ending = p.ending;
  r.index_complete = p.index.complete;
  // The count stays empty while the index covers only part of the file, and the JSON reply then
  // carries null.
  if (p.index.complete) r.line_count = p.index.line_starts.line_count;
  r.language = detection.language;
  r.language_confidence = detection.confidence;
  r.mode = std::string(editor_mode_name(mode));
  r.degraded = len > kFullLoadLimit;
  r.lossy_decode = p.lossy;
  r.baseline = DocumentBaseline{file_stamp(file->size, file->modified), p.lossy};

  // Saved now because the next statement moves the index out of p.
  const bool complete = p.index.complete;
  SharedIndex shared = make_shared_index(file, std::move(p.index), p.kind);

  // Holds the old index past the end of the locked block, so that cancelling and dropping it do
  // not keep the registry locked.
  std::optional<SharedIndex> replaced;
  {
    auto guard = lock_document_registry(registry);
    if (!guard) return std::move(guard).take_error();
    auto& map = guard->map();
    auto it = map.find(path);
    if (it != map.end()) {
      replaced = std::move(it->second);
      it->second = shared;
    } else {
      map.emplace(path, shared);
    }
    // A replaced entry keeps its earlier holders; the caller is added to them.
    guard->holders()[path].insert(holder);
  }
  if (replaced) cancel_indexer(*replaced);
  replaced.reset();
  // Detached so that the reply does not wait for the rest of the index.
  if (!complete) start_background_index(emit, path, shared).detach();
  return r;
}

Json write_open_file_result(const OpenFileResult& r) {
  Json j = Json::object();
  j["path"] = r.path;
  j["sizeBytes"] = r.size_bytes;
  j["encoding"] = std::string(encoding_display_name(r.encoding));
  write_encoding_id_field(j, r.encoding);
  j["hasBom"] = has_bom(r.encoding);
  write_line_ending_field(j, r.line_ending);
  j["lineCount"] = r.line_count ? Json(*r.line_count) : Json(nullptr);
  j["language"] = r.language;
  j["languageConfidence"] = json_f32(r.language_confidence);
  j["mode"] = r.mode;
  j["degraded"] = r.degraded;
  j["indexComplete"] = r.index_complete;
  j["lossyDecode"] = r.lossy_decode;
  write_baseline_field(j, r.baseline);
  return j;
}

std::string line_range_too_long_message(std::uint64_t start_line, std::uint64_t end_line, std::uint64_t bytes) {
  return "Can't show lines " + std::to_string(start_line + 1) + " to " + std::to_string(end_line) + ": they hold " +
         std::to_string(bytes) + " bytes of text, more than the " + std::to_string(kMaxLineRangeBytes) +
         " bytes that can be shown at once.";
}

// The lock is held while a missing entry is mapped and indexed, so two callers asking for the same
// new path cannot both create it.
Result<LineRange> read_line_range(DocumentRegistry& registry, const std::string& path,
                                  std::uint64_t start_line, std::uint64_t end_line, const std::string& holder) {
  SharedIndex shared;
  {
    auto guard = lock_document_registry(registry);
    if (!guard) return std::move(guard).take_error();
    auto& map = guard->map();
    auto it = map.find(path);
    if (it != map.end()) {
      // Copied so that the lookup and decoding below can run without the lock.
      shared = it->second;
    } else {
      auto mapped = open_mapped_file(path);
      if (!mapped) return std::move(mapped).take_error();
      std::shared_ptr<const MappedFile> file = std::move(mapped.value());
      EncodingKind kind = EncodingKind::Utf8;
      IndexState first;
      // The first index is sized by what the file holds (build_initial_index
      // reserves from the data length), never by the requested endLine.
      auto guarded = guard_mapped_reads([&] {
        kind = sniff_encoding(file->data(), static_cast<std::size_t>(file->len()));
        first = build_initial_index(file->data(), file->len(), std::max<std::uint64_t>(2000, end_line), kind);
      });
      if (!guarded) return std::move(guarded).take_error();
      shared = make_shared_index(std::move(file), std::move(first), kind);
      map.emplace(path, shared);
    }
    guard->holders()[path].insert(holder);
  }
  auto range = byte_range_of_lines(shared, start_line, end_line);
  if (!range) return std::move(range).take_error();
  const std::uint64_t len = shared.file->len();
  std::uint64_t eb = std::min(range->second, len);
  // The end is clamped first and the start to that end, so the subtraction cannot wrap. Over 1000
  // bytes, 900 to 1200 becomes 900 to 1000, and 1100 to 1200 becomes an empty range at 1000.
  std::uint64_t sb = std::min(range->first, eb);
  // Measured in raw bytes and refused before decoding, so no oversized string is built.
  if (eb - sb > kMaxLineRangeBytes) return make_error(line_range_too_long_message(start_line, end_line, eb - sb));
  std::string text;
  auto guarded = guard_mapped_reads([&] {
    text = decode_bytes(shared.file->data() + sb, static_cast<std::size_t>(eb - sb), shared.encoding_kind);
  });
  if (!guarded) return std::move(guarded).take_error();
  LineRange r;
  r.start_line = start_line;
  r.end_line = end_line;
  r.lines = split_lines(text);
  return r;
}

Json write_line_range(const LineRange& r) {
  Json j = Json::object();
  j["startLine"] = r.start_line;
  j["endLine"] = r.end_line;
  Json lines = Json::array();
  for (const auto& l : r.lines) lines.push_back(l);
  j["lines"] = std::move(lines);
  return j;
}

namespace {

// Takes holder off key; true when nobody holds the key any more.
bool let_go(DocumentHolders& holders, const std::string& key, const std::string& holder) {
  auto it = holders.find(key);
  // A key without a holder set counts as unheld, so its entry can still be removed.
  if (it == holders.end()) return true;
  it->second.erase(holder);
  if (!it->second.empty()) return false;
  holders.erase(it);
  return true;
}

}  // namespace

Result<void> release_document_entries(DocumentRegistry& registry, const std::string& path,
                                      const std::string& holder) {
  // Declared outside the locked block so that the removed indexes are dropped after the lock is
  // released.
  std::vector<SharedIndex> released;
  {
    auto guard = lock_document_registry(registry);
    if (!guard) return std::move(guard).take_error();
    auto& map = guard->map();
    // Keys are gathered first and the map is changed only once the matching loop has ended.
    std::vector<std::string> unheld;
    for (auto& key : next_matching_document(map, path))
      if (let_go(guard->holders(), key, holder)) unheld.push_back(std::move(key));
    for (auto& [key, s] : next_removed_document(map, std::move(unheld))) {
      cancel_indexer(s);
      released.push_back(std::move(s));
    }
  }
  return {};
}

void release_window_documents(DocumentRegistry& registry, const std::string& holder) {
  // Declared before the guard and so destroyed after it.
  std::vector<SharedIndex> released;
  auto guard = lock_document_registry(registry);
  if (!guard) return;
  // let_go may erase from the holders map, which would break a loop running over it, so the keys
  // are copied out first.
  std::vector<std::string> held;
  for (const auto& [key, who] : guard->holders())
    if (who.count(holder)) held.push_back(key);
  std::vector<std::string> unheld;
  for (auto& key : held)
    if (let_go(guard->holders(), key, holder)) unheld.push_back(std::move(key));
  for (auto& [key, s] : next_removed_document(guard->map(), std::move(unheld))) {
    cancel_indexer(s);
    released.push_back(std::move(s));
  }
  guard->unlock();
}

}  // namespace zv
