/*
 * Saves an edited range of lines in a file that stays mapped, without loading the rest. The source
 * entry is copied from the registry, checked against the disk and the page's baseline, and its old
 * window bytes are compared with what the page loaded. A temporary file then gets the old head,
 * the new window and the old tail. The local hold on the mapping must be dropped after that copy
 * and before the registry half, which waits for readers, checks the source once more, renames and
 * maps the target again.
 */
#include "fileio/window_save.hpp"

#include <algorithm>

#include "fileio/document_open.hpp"
#include "fileio/line_seek.hpp"
#include "platform/mapped_guard.hpp"
#include "fileio/partial_save.hpp"
#include "fileio/replace_file.hpp"
#include "fileio/save_registry.hpp"

namespace zv {

namespace {

struct SourceFacts {
  bool same_file = false;
  std::string path;
  // Size and time recorded when the file was mapped, not when the save began; later checks compare
  // the disk with this.
  FileIdentity stored;
};
struct WindowFacts {
  // Holds the line index alone, so it stays usable after the save has let go of the mapping.
  std::shared_ptr<IndexCell> index;
  bool file_ends_with_break = false;
  std::uint64_t start = 0, end = 0;
  // Borrowed from the caller's output, which must outlive finish_window_save.
  const std::string* new_bytes = nullptr;
  EncodingKind kind = EncodingKind::Utf8;
};

// A file whose metadata can't be read counts as changed, so the save is refused rather than
// risked.
bool source_unchanged(const SourceFacts& src) {
  auto now = read_file_metadata(src.path);
  return now && now->identity == src.stored;
}

// The registry half of a window save: the target's entries out, the rename,
// and one new entry for the target (with the shifted index when it applies).
Result<std::optional<SharedIndex>> finish_window_save(const IndexEventSink& emit, DocumentRegistry& registry,
                                                      const std::string& path, SaveTempFile& tmp,
                                                      const SourceFacts& src, const WindowFacts& win) {
  // Declared outside the lambda because entries may be put back on failure as well as success. The
  // lambda's end releases the registry guard, and then their indexers are started.
  std::vector<IndexerStart> starts;
  Result<std::optional<SharedIndex>> out = [&]() -> Result<std::optional<SharedIndex>> {
    auto guard = lock_document_registry(registry);
    if (!guard) return std::move(guard).take_error();
    DocumentMap& map = guard->map();
    // Also for a Save As: a source changed while it was being copied must not
    // be reported as saved.
    auto taken = replace_under_registry(map, path, tmp, starts, [&]() -> Result<void> {
      if (!source_unchanged(src)) return make_error(window_changed_message(src.path));
      return {};
    });
    if (!taken) return std::move(taken).take_error();
    std::optional<IndexSnapshot> shifted;
    {
      // A background indexer may share this cell, so completeness is tested and the line starts
      // are read under one hold of its mutex. An incomplete index is not shifted; the reopened
      // file is then indexed afresh.
      std::lock_guard<std::mutex> g(win.index->mutex);
      if (win.index->state.complete) {
        IndexSnapshot s;
        s.index = shift_index_after_window(win.index->state.line_starts, win.start, win.end, *win.new_bytes, win.kind,
                                           win.file_ends_with_break);
        // Ties the shifted index to the temporary file's size and time, so it is not reused if
        // something else has replaced the target since the rename.
        s.made_for = tmp.written;
        shifted = std::move(s);
      }
    }
    auto re = reopen_document(path, win.kind, std::move(shifted));
    // The rename has already happened, so failing to map the file again is not a save error. The
    // empty value tells save_window to read the baseline from disk instead, and the taken keys
    // stay out of the registry.
    if (!re) return std::optional<SharedIndex>();
    put_back_reopened(map, path, *taken, *re, starts);
    return std::optional<SharedIndex>(re->shared);
  }();
  start_indexers(emit, starts);
  return out;
}

// The registry entry of the window's source file.
Result<SharedIndex> find_source_entry(DocumentRegistry& registry, const std::string& source) {
  // The lock covers just the lookup. The returned copy shares the mapping, so the slow reading and
  // writing can go on without blocking the registry.
  auto guard = lock_document_registry(registry);
  if (!guard) return std::move(guard).take_error();
  auto it = guard->map().find(source);
  if (it == guard->map().end())
    return make_error("Cannot save: " + source + " is no longer open. Reopen it and redo the edit.");
  return it->second;
}

// The source as it was mapped, refused when its encoding is asked to change
// or the file changed since.
Result<SourceFacts> check_source(const SharedIndex& entry, const std::string& source,
                                 const std::optional<SaveFormat>& format,
                                 const std::optional<DocumentBaseline>& expected) {
  const EncodingKind kind = entry.encoding_kind;
  // Head and tail are copied as raw bytes, so a different encoding for the window would leave a
  // file in two encodings.
  if (format && format->encoding != kind) {
    return make_error("Cannot save: this large file is " + std::string(encoding_display_name(kind)) +
                      " and can't be converted to " + std::string(encoding_display_name(format->encoding)) +
                      " in place.");
  }
  SourceFacts src;
  src.path = source;
  src.stored = FileIdentity{entry.file->size, entry.file->modified};
  // Two separate comparisons: first the disk against the mapping, then the page's baseline against
  // the mapping. The second catches a page that loaded an older version of a file which has since
  // been mapped again.
  if (!source_unchanged(src)) return make_error(window_changed_message(source));
  if (expected && stamp_of(src.stored) != expected->stamp) return make_error(window_changed_message(source));
  return src;
}

// The window's bytes in the mapped source, and what the save needs to know of
// the file around them.
struct WindowRegion {
  std::uint64_t start = 0, end = 0;
  LineEnding requested = LineEnding::LF;
  bool file_ends_with_break = false;
  std::string bytes;
};

Result<WindowRegion> read_window_region(const SharedIndex& entry, const SaveWindow& window,
                                        const std::optional<SaveFormat>& format) {
  const EncodingKind kind = entry.encoding_kind;
  auto range = byte_range_of_lines(entry, window.start_line, window.end_line);
  if (!range) return make_error("Cannot save: " + range.error() + ".");
  const std::uint8_t* data = entry.file->data();
  const std::uint64_t len = entry.file->len();
  WindowRegion region;
  // end is clamped to the file first and start to end after it, giving start <= end <= len, so the
  // subtractions below can't wrap. With len 100, a range of 120 to 150 becomes the empty range at
  // 100.
  region.end = std::min(range->second, len);
  region.start = std::min(range->first, region.end);
  // The page cannot have loaded such lines whole, so it cannot have edited them.
  if (region.end - region.start > kMaxLineRangeBytes) {
    return make_error("Cannot save: the edited lines hold " + std::to_string(region.end - region.start) +
                      " bytes, more than the " + std::to_string(kMaxLineRangeBytes) +
                      " bytes that can be loaded whole. Nothing was written.");
  }
  // Everything read from the mapping here is bounded by the window, except
  // the line-ending sample (64 KiB).
  bool boundary_ok = true;
  auto g = guard_mapped_reads([&] {
    const std::uint64_t start = region.start, end = region.end;
    // An empty window or one reaching the end of the file needs no test. Elsewhere end must start
    // a line, or the kept tail would begin in the middle of one.
    boundary_ok = !(end > start && end < len && !is_line_start(data, len, end, kind));
    region.requested = format ? format->line_ending : detect_line_ending(data, static_cast<std::size_t>(len), kind);
    // Asking whether a line would start at len tells whether the file's last line is closed by a
    // break; the index shift needs this.
    region.file_ends_with_break = is_line_start(data, len, len, kind);
    region.bytes.assign(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(end - start));
  });
  // Test the guard first: if a mapped read failed, boundary_ok and the region's fields may not
  // have been set.
  if (!g) return make_error("Cannot save: " + g.error() + ".");
  if (!boundary_ok) {
    return make_error(
        "Cannot save: the loaded window doesn't end at a line boundary (internal error). Nothing was written.");
  }
  return region;
}

// The window's new bytes, refused when the window's old lines are not the
// ones the page loaded.
Result<WindowSaveOutput> prepare_output(WindowRegion& region, EncodingKind kind, const std::string& content,
                                        const SaveWindow& window, const std::string& source) {
  auto prepared = prepare_window_save(region.bytes, kind, content, window.expected_lines, region.requested);
  // Frees the old window before the file is copied. The region's offsets and line ending are still
  // used later, but its bytes are empty from here on.
  region.bytes.clear();
  region.bytes.shrink_to_fit();
  if (auto* e = std::get_if<PartialSaveError>(&prepared)) {
    // Lines that differ from those the page loaded are reported as a changed file; other errors
    // keep their own text.
    if (auto* m = std::get_if<LinesMismatch>(e))
      return make_error(window_changed_message(source) + " (" + partial_save_error_text(*m) + ").");
    return make_error("Cannot save: " + partial_save_error_text(*e) + ".");
  }
  return std::move(std::get<WindowSaveOutput>(prepared));
}

// The source file opened again for copying its unchanged parts in the kernel,
// while it is still the file that was mapped; none otherwise.
std::optional<platform::File> open_unchanged_source(const SourceFacts& src) {
  auto f = platform::File::open_read(src.path);
  if (!f) return std::nullopt;
  // The identity is read from the opened handle, not from the path, so it describes the very file
  // the bytes will be copied from, even if the path is replaced in between.
  auto info = f->info();
  if (!info || info->kind != platform::FileKind::Regular ||
      FileIdentity{info->size, file_time_from_unix(info->modified_sec, info->modified_nsec)} != src.stored)
    return std::nullopt;
  return std::move(f.value());
}

// old head + new window + old tail in a temporary file next to the target.
Result<SaveTempFile> write_window_temp(const SharedIndex& entry, const SourceFacts& src,
                                       const WindowRegion& region, const WindowSaveOutput& output,
                                       const std::string& path) {
  std::optional<FileAttributes> fallback;
  if (auto md = read_file_metadata(src.path)) fallback = md->attributes;
  const std::optional<platform::File> source = open_unchanged_source(src);
  // The handle is passed by pointer and stays open until the write returns. Without one the
  // pointer is null and the mapping is what remains to copy from.
  const OldBytes old{entry.file->data(), entry.file->len(), source ? &*source : nullptr};
  return write_save_temp_file(old, region.start, region.end, output.bytes, path, fallback);
}

}  // namespace

Result<SaveFileResult> save_window(const IndexEventSink& emit, DocumentRegistry& registry, const std::string& path,
                                   const std::string& content, const SaveWindow& window,
                                   const std::optional<SaveFormat>& format,
                                   const std::optional<DocumentBaseline>& expected, const SaveHooks& hooks) {
  // A Save As names its source separately; without one, the target is its own source.
  const std::string source = window.source_path.value_or(path);
  auto found = find_source_entry(registry, source);
  if (!found) return std::move(found).take_error();
  SharedIndex entry = std::move(found.value());
  const EncodingKind kind = entry.encoding_kind;
  auto checked = check_source(entry, source, format, expected);
  if (!checked) return std::move(checked).take_error();
  SourceFacts src = std::move(checked.value());
  auto read = read_window_region(entry, window, format);
  if (!read) return std::move(read).take_error();
  WindowRegion region = std::move(read.value());
  auto prepared = prepare_output(region, kind, content, window, source);
  if (!prepared) return std::move(prepared).take_error();
  const WindowSaveOutput output = std::move(prepared.value());

  SaveFileResult r;
  r.encoding = kind;
  r.line_ending = region.requested;
  SavedWindow saved;
  // Decoded from the encoded bytes rather than taken from content, so the page gets the lines as
  // they now stand in the file.
  saved.region_lines = split_lines(
      decode_bytes(reinterpret_cast<const std::uint8_t*>(output.bytes.data()), output.bytes.size(), kind));
  const std::uint64_t len = entry.file->len();

  src.same_file = same_file_path(path, source);
  // Nothing to write: the file, its mapping and its index stay as they are, and the baseline comes
  // from the stored identity. A Save As with an unchanged window still goes on, because its target
  // needs the bytes.
  if (src.same_file && output.unchanged) {
    const IndexStatus st = index_status(entry);
    saved.index_complete = st.complete;
    if (st.complete) saved.line_count = st.line_count;
    r.size_bytes = len;
    r.window = std::move(saved);
    r.baseline = DocumentBaseline{stamp_of(src.stored), false};
    return r;
  }

  // Reads the old head and tail through entry, so it must finish before entry is cleared below.
  auto written = write_window_temp(entry, src, region, output, path);
  if (!written) return std::move(written).take_error();
  SaveTempFile tmp = std::move(written.value());
  if (hooks.after_temp_written) hooks.after_temp_written();

  WindowFacts win;
  win.index = entry.index;
  win.file_ends_with_break = region.file_ends_with_break;
  win.start = region.start;
  win.end = region.end;
  win.new_bytes = &output.bytes;
  win.kind = kind;
  // Our copy of the mapping must not count as a reader while the save waits.
  entry = SharedIndex{};

  auto fin = finish_window_save(emit, registry, path, tmp, src, win);
  if (!fin) return std::move(fin).take_error();

  // Head, new window and tail added up: a window from 100 to 140 in a 1000-byte file, replaced by
  // 50 bytes, gives 100 + 50 + 860 = 1010.
  r.size_bytes = region.start + output.bytes.size() + (len - region.end);
  if (*fin) {
    const IndexStatus st = index_status(**fin);
    saved.index_complete = st.complete;
    // While a background indexer is still running the count is partial, so line_count is left
    // unset.
    if (st.complete) saved.line_count = st.line_count;
    r.baseline = DocumentBaseline{file_stamp((*fin)->file->size, (*fin)->file->modified), false};
  } else if (auto md = read_file_metadata(path)) {
    r.baseline = DocumentBaseline{stamp_of(md->identity), false};
  }
  r.window = std::move(saved);
  return r;
}

}  // namespace zv
