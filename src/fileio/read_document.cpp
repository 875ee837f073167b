/*
 * Loads a whole file as text for the editor and turns the result into JSON. The path is measured,
 * read and measured again, and the bytes count only if both measurements agree; otherwise the read
 * is repeated, up to three attempts in all. Accepted bytes are then decoded in one pass of steps
 * that settles the encoding, skips a BOM, and notes decoding loss and line endings before the
 * breaks are normalized.
 */
#include "fileio/read_document.hpp"

#include "platform/file.hpp"

namespace zv {

namespace {

// Equality is the test for a file that did not change during the read. Two absent times compare
// equal, leaving the size to decide.
struct Meta {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
  bool operator==(const Meta&) const = default;
};

Result<Meta> stat_path(const std::string& path) {
  auto info = platform::stat_path_info(path);
  if (!info) return std::move(info).take_error();
  return Meta{info->size, file_time_from_unix(info->modified_sec, info->modified_nsec)};
}

std::string too_large(std::uint64_t size, std::uint64_t limit) {
  return "file too large to load whole: " + std::to_string(size) + " bytes exceeds the " +
         std::to_string(limit) + "-byte full-load limit";
}

// Reads at most max bytes: a file that grew past the limit after it was
// measured is never read whole.
Result<std::string> read_at_most(const std::string& path, std::uint64_t max) {
  auto f = platform::File::open_read(path);
  if (!f) return std::move(f).take_error();
  auto info = f->info();
  if (!info) return std::move(info).take_error();
  // A pipe, device or socket reads as empty, as open_file maps it: reading it
  // could block a worker for good or stream without end.
  if (info->kind == platform::FileKind::Directory) return platform::os_error(platform::is_a_directory_code());
  if (info->kind != platform::FileKind::Regular) return std::string();
  std::string buf;
  std::uint64_t want = max;
  // The spare byte lets a file of 100 bytes fit in a buffer of 101, so the next read reports the
  // end without growing it. A wrong or zero size still works, as the buffer grows below.
  if (info->size < max) want = info->size + 1;
  buf.resize(static_cast<std::size_t>(want));
  std::size_t got = 0;
  for (;;) {
    if (got == buf.size()) {
      // The caller passes limit + 1, so stopping here tells it that the file is over the limit.
      if (buf.size() >= max) break;
      buf.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max, buf.size() * 2 + 4096)));
    }
    auto n = f->read(buf.data() + got, buf.size() - got);
    if (!n) return std::move(n).take_error();
    if (*n == 0) break;
    got += *n;
  }
  buf.resize(got);
  return buf;
}

}  // namespace

ReadDocumentResult decode_whole_document(std::string bytes, std::uint64_t size,
                                         std::optional<FileTime> modified) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t len = bytes.size();
  ReadDocumentResult r;
  EncodingKind kind = sniff_encoding(d, len);
  if (kind == EncodingKind::Utf8 || kind == EncodingKind::Windows1252)
    kind = classify_utf8_or_1252(d, len, false);
  const std::size_t start = static_cast<std::size_t>(text_start(len, kind));
  r.encoding = kind;
  r.lossy_decode = !decodes_without_loss(d + start, len - start, kind);
  std::string text = decode_bytes(d + start, len - start, kind);
  // d dangles from here on; only the saved len may still be used.
  bytes = std::string();  // the raw bytes are no longer needed

  std::size_t head = text.size();
  // The cut moves back to the start of a UTF-8 character: if one begins at 65535 and continues at
  // 65536, head becomes 65535.
  if (head > 65536) {
    head = 65536;
    while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80) --head;
  }
  r.line_ending = line_ending_from_counts(count_line_endings(std::string_view(text).substr(0, head)));
  // The chosen ending comes from the head alone, but mixing is judged over the whole text. Both
  // counts must come before normalizing, which rewrites the breaks.
  const LineEndingCounts all = count_line_endings(text);
  r.mixed_line_endings = (all.lf != 0) + (all.crlf != 0) + (all.cr != 0) >= 2;
  r.text = normalize_line_endings(std::move(text));
  r.size_bytes = len;
  r.baseline = DocumentBaseline{file_stamp(size, modified), r.lossy_decode};
  return r;
}

Result<ReadDocumentResult> read_document(const std::string& path, std::uint64_t limit) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto before = stat_path(path);
    if (!before) return std::move(before).take_error();
    if (before->size > limit) return make_error(too_large(before->size, limit));
    auto bytes = read_at_most(path, limit + 1);
    if (!bytes) return std::move(bytes).take_error();
    // The next attempt measures again, so a file that stays too large gets the size error, unless
    // this was the last attempt.
    if (bytes->size() > limit) continue;  // it grew past the limit meanwhile
    auto after = stat_path(path);
    // A failed second measurement also retries, and the next attempt's first measurement then
    // reports the error if it persists.
    if (!after || !(*after == *before)) continue;
    return decode_whole_document(std::move(bytes.value()), before->size, before->modified);
  }
  return make_error(path + " keeps changing on disk while it is being read; try again in a moment.");
}

Json write_read_document_result(const ReadDocumentResult& r) {
  Json j = Json::object();
  j["text"] = r.text;
  j["encoding"] = std::string(encoding_display_name(r.encoding));
  write_encoding_id_field(j, r.encoding);
  j["hasBom"] = has_bom(r.encoding);
  write_line_ending_field(j, r.line_ending);
  j["sizeBytes"] = r.size_bytes;
  j["lossyDecode"] = r.lossy_decode;
  j["mixedLineEndings"] = r.mixed_line_endings;
  write_baseline_field(j, r.baseline);
  return j;
}

}  // namespace zv
