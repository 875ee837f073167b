#include "fileio/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fileio/line_seek.hpp"
#include "fileio/mapped_guard.hpp"
#include "fileio/partial_save.hpp"
#include "fileio/replace_file.hpp"

namespace zv {

std::function<void()> g_after_save_temp_written;

namespace {

void after_temp_written() {
  if (g_after_save_temp_written) g_after_save_temp_written();
}

std::string_view bom_bytes(EncodingKind kind) {
  switch (kind) {
    case EncodingKind::Utf8Bom: return "\xEF\xBB\xBF";
    case EncodingKind::Utf16Le: return "\xFF\xFE";
    case EncodingKind::Utf16Be: return "\xFE\xFF";
    default: return {};
  }
}

// Every CRLF and lone CR becomes one LF, then every LF the requested ending:
// one pass, one copy.
std::string with_line_ending(std::string_view text, LineEnding ending) {
  if (ending == LineEnding::LF && text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + (ending == LineEnding::CRLF ? text.size() / 16 + 16 : 0));
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c != '\r' && c != '\n') continue;
    out.append(p + run, i - run);
    if (ending != LineEnding::LF) out.push_back('\r');
    if (ending != LineEnding::CR) out.push_back('\n');
    if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
    run = i + 1;
  }
  out.append(p + run, n - run);
  return out;
}

// Plain UTF-8 with LF breaks is written straight from the page's text.
bool needs_no_encoding(std::string_view text, EncodingKind kind, LineEnding ending) {
  return kind == EncodingKind::Utf8 && ending == LineEnding::LF && text.find('\r') == std::string_view::npos;
}

void start_indexers(const IndexEventSink& emit, std::vector<IndexerStart>& starts) {
  for (auto& [key, shared] : starts) start_background_index(emit, key, std::move(shared)).detach();
  starts.clear();
}

std::string stamp_of(const FileIdentity& id) { return file_stamp(id.size, id.modified); }

// The registry half of every save, run under the registry lock: the file's
// entries are taken out and waited for, `still_valid` is asked once nothing
// maps the file any more (an error refuses the save and puts the entries back
// on the unchanged file), then the temporary file replaces the target. On
// success the taken entries are returned for the caller to put back.
template <class Check>
Result<std::vector<TakenDocument>> replace_under_registry(DocumentMap& map, const std::string& path,
                                                          SaveTempFile& tmp, std::vector<IndexerStart>& starts,
                                                          Check still_valid) {
  std::vector<TakenDocument> taken = take_out_same_file_documents(map, path);
  if (!wait_for_document_release(taken)) {
    starts = restore_documents_after_timeout(map, taken);
    return make_error(kStillBeingRead);
  }
  for (auto& t : taken) t.shared.file.reset();  // this process no longer maps the file
  if (Result<void> valid = still_valid(); !valid) {
    tmp.discard();
    starts = restore_documents_by_reopen(map, taken);
    return std::move(valid).take_error();
  }
  if (auto r = replace_with_temp_file(tmp); !r) {
    starts = restore_documents_by_reopen(map, taken);
    return std::move(r).take_error();
  }
  return taken;
}

// Every key that named the replaced file now names its one new entry.
void put_back_reopened(DocumentMap& map, const std::string& path, const std::vector<TakenDocument>& taken,
                       const ReopenedDocument& re, std::vector<IndexerStart>& starts) {
  map[path] = re.shared;
  for (const auto& t : taken)
    if (t.key != path) map[t.key] = re.shared;
  if (re.needs_indexer) starts.emplace_back(path, re.shared);
}

// ---- Whole-file save.

Result<SaveFileResult> save_whole_file(const IndexEventSink& emit, DocumentRegistry& registry,
                                       const std::string& path, const std::string& content,
                                       const std::optional<SaveFormat>& format, const SaveOptions& options,
                                       const std::optional<DocumentBaseline>& expected) {
  if (expected) {
    if (expected->lossy && !options.accept_lossy) return make_error(lossy_decode_message(path));
    if (!options.overwrite && !stamp_matches(path, expected->stamp)) return make_error(changed_on_disk_message(path));
  }
  EncodingKind kind = format ? format->encoding : EncodingKind::Utf8;
  const LineEnding ending = format ? format->line_ending : LineEnding::LF;
  EncodedDocument enc;
  std::string_view bytes = content;
  if (!needs_no_encoding(content, kind, ending)) {
    enc = encode_document_text(content, kind, ending);
    if (enc.error) {
      if (!options.allow_encoding_change) return make_error(encoding_change_message(*enc.error));
      kind = EncodingKind::Utf8;
      enc = encode_document_text(content, kind, ending);
    }
    bytes = enc.bytes;
  }

  auto written = write_save_temp_file(OldBytes{}, 0, 0, bytes, path, std::nullopt);
  if (!written) return std::move(written).take_error();
  SaveTempFile tmp = std::move(written.value());
  std::optional<DocumentBaseline> baseline;
  if (tmp.written) baseline = DocumentBaseline{stamp_of(*tmp.written), false};
  after_temp_written();

  std::vector<IndexerStart> starts;
  Result<void> done = [&]() -> Result<void> {
    auto guard = lock_document_registry(registry);
    if (!guard) return std::move(guard).take_error();
    DocumentMap& map = guard->map();
    auto taken = replace_under_registry(map, path, tmp, starts, [&]() -> Result<void> {
      if (expected && !options.overwrite && !stamp_matches(path, expected->stamp))
        return make_error(changed_on_disk_message(path));
      return {};
    });
    if (!taken) return std::move(taken).take_error();
    if (!taken->empty()) {
      // A file that cannot be mapped again simply stays closed: the save itself succeeded.
      if (auto re = reopen_document(path, kind, std::nullopt)) put_back_reopened(map, path, *taken, *re, starts);
    }
    return {};
  }();
  start_indexers(emit, starts);
  if (!done) return std::move(done).take_error();

  SaveFileResult r;
  r.encoding = kind;
  r.line_ending = ending;
  r.size_bytes = bytes.size();
  r.baseline = baseline;
  return r;
}

// ---- Window save.

struct SourceFacts {
  bool same_file = false;
  std::string path;
  FileIdentity stored;
};
struct WindowFacts {
  std::shared_ptr<IndexCell> index;
  bool file_ends_with_break = false;
  std::uint64_t start = 0, end = 0;
  const std::string* new_bytes = nullptr;
  EncodingKind kind = EncodingKind::Utf8;
};

bool source_unchanged(const SourceFacts& src) {
  auto now = read_file_metadata(src.path);
  return now && now->identity == src.stored;
}

// The registry half of a window save: the target's entries out, the rename,
// and one new entry for the target (with the shifted index when it applies).
Result<std::optional<SharedIndex>> finish_window_save(const IndexEventSink& emit, DocumentRegistry& registry,
                                                      const std::string& path, SaveTempFile& tmp,
                                                      const SourceFacts& src, const WindowFacts& win) {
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
      std::lock_guard<std::mutex> g(win.index->mutex);
      if (win.index->state.complete) {
        IndexSnapshot s;
        s.index = shift_index_after_window(win.index->state.line_starts, win.start, win.end, *win.new_bytes, win.kind,
                                           win.file_ends_with_break);
        s.made_for = tmp.written;
        shifted = std::move(s);
      }
    }
    auto re = reopen_document(path, win.kind, std::move(shifted));
    if (!re) return std::optional<SharedIndex>();
    put_back_reopened(map, path, *taken, *re, starts);
    return std::optional<SharedIndex>(re->shared);
  }();
  start_indexers(emit, starts);
  return out;
}

Result<SaveFileResult> save_window(const IndexEventSink& emit, DocumentRegistry& registry, const std::string& path,
                                   const std::string& content, const SaveWindow& window,
                                   const std::optional<SaveFormat>& format,
                                   const std::optional<DocumentBaseline>& expected) {
  const std::string source = window.source_path.value_or(path);
  SharedIndex entry;
  {
    auto guard = lock_document_registry(registry);
    if (!guard) return std::move(guard).take_error();
    auto it = guard->map().find(source);
    if (it == guard->map().end())
      return make_error("Cannot save: " + source + " is no longer open. Reopen it and redo the edit.");
    entry = it->second;
  }
  const EncodingKind kind = entry.encoding_kind;
  if (format && format->encoding != kind) {
    return make_error("Cannot save: this large file is " + std::string(encoding_display_name(kind)) +
                      " and can't be converted to " + std::string(encoding_display_name(format->encoding)) +
                      " in place.");
  }
  SourceFacts src;
  src.path = source;
  src.stored = FileIdentity{entry.file->size, entry.file->modified};
  if (!source_unchanged(src)) return make_error(window_changed_message(source));
  if (expected && stamp_of(src.stored) != expected->stamp) return make_error(window_changed_message(source));

  auto range = byte_range_of_lines(entry, window.start_line, window.end_line);
  if (!range) return make_error("Cannot save: " + range.error() + ".");
  const std::uint8_t* data = entry.file->data();
  const std::uint64_t len = entry.file->len();
  std::uint64_t end = std::min(range->second, len);
  std::uint64_t start = std::min(range->first, end);

  // Everything read from the mapping here is bounded by the window, except
  // the line-ending sample (64 KiB).
  bool boundary_ok = true, ends_with_break = false;
  LineEnding requested = LineEnding::LF;
  std::string window_bytes;
  auto g = guard_mapped_reads([&] {
    boundary_ok = !(end > start && end < len && !is_line_start(data, len, end, kind));
    requested = format ? format->line_ending : detect_line_ending(data, static_cast<std::size_t>(len), kind);
    ends_with_break = is_line_start(data, len, len, kind);
    window_bytes.assign(reinterpret_cast<const char*>(data + start), static_cast<std::size_t>(end - start));
  });
  if (!g) return make_error("Cannot save: " + g.error() + ".");
  if (!boundary_ok) {
    return make_error(
        "Cannot save: the loaded window doesn't end at a line boundary (internal error). Nothing was written.");
  }

  auto prepared = prepare_window_save(window_bytes, kind, content, window.expected_lines, requested);
  if (auto* e = std::get_if<PartialSaveError>(&prepared)) {
    if (auto* m = std::get_if<LinesMismatch>(e))
      return make_error(window_changed_message(source) + " (" + partial_save_error_text(*m) + ").");
    return make_error("Cannot save: " + partial_save_error_text(*e) + ".");
  }
  WindowSaveOutput output = std::move(std::get<WindowSaveOutput>(prepared));
  window_bytes.clear();
  window_bytes.shrink_to_fit();

  SaveFileResult r;
  r.encoding = kind;
  r.line_ending = requested;
  SavedWindow saved;
  saved.region_lines =
      split_region_lines(decode_bytes(reinterpret_cast<const std::uint8_t*>(output.bytes.data()), output.bytes.size(), kind));

  src.same_file = same_file_path(path, source);
  if (src.same_file && output.unchanged) {
    const IndexStatus st = index_status(entry);
    saved.index_complete = st.complete;
    if (st.complete) saved.line_count = st.line_count;
    r.size_bytes = len;
    r.window = std::move(saved);
    r.baseline = DocumentBaseline{stamp_of(src.stored), false};
    return r;
  }

  std::optional<FileAttributes> fallback;
  if (auto md = read_file_metadata(source)) fallback = md->attributes;
  // The unchanged head and tail are copied in the kernel from the file itself
  // while it is still the one that was mapped; the mapping is the fallback.
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 ||
        FileIdentity{static_cast<std::uint64_t>(st.st_size), file_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)} !=
            src.stored) {
      ::close(fd);
      fd = -1;
    }
  }
  auto written = write_save_temp_file(OldBytes{data, len, fd}, start, end, output.bytes, path, fallback);
  if (fd >= 0) ::close(fd);
  if (!written) return std::move(written).take_error();
  SaveTempFile tmp = std::move(written.value());
  after_temp_written();

  WindowFacts win;
  win.index = entry.index;
  win.file_ends_with_break = ends_with_break;
  win.start = start;
  win.end = end;
  win.new_bytes = &output.bytes;
  win.kind = kind;
  // Our copy of the mapping must not count as a reader while the save waits.
  data = nullptr;
  entry = SharedIndex{};

  auto fin = finish_window_save(emit, registry, path, tmp, src, win);
  if (!fin) return std::move(fin).take_error();

  r.size_bytes = start + output.bytes.size() + (len - end);
  if (*fin) {
    const IndexStatus st = index_status(**fin);
    saved.index_complete = st.complete;
    if (st.complete) saved.line_count = st.line_count;
    r.baseline = DocumentBaseline{file_stamp((*fin)->file->size, (*fin)->file->modified), false};
  } else if (auto md = read_file_metadata(path)) {
    r.baseline = DocumentBaseline{stamp_of(md->identity), false};
  }
  r.window = std::move(saved);
  return r;
}

}  // namespace

EncodedDocument encode_document_text(std::string_view text, EncodingKind kind, LineEnding ending) {
  EncodedDocument doc;
  std::string lines = with_line_ending(text, ending);
  const std::string_view bom = bom_bytes(kind);
  if (kind == EncodingKind::Utf8 || kind == EncodingKind::Utf8Bom) {
    if (bom.empty()) {
      doc.bytes = std::move(lines);
    } else {
      doc.bytes.reserve(bom.size() + lines.size());
      doc.bytes.append(bom);
      doc.bytes.append(lines);
    }
    return doc;
  }
  EncodedText e = encode_text(lines, kind);
  if (e.error) {
    doc.error = e.error;
    return doc;
  }
  if (bom.empty()) {
    doc.bytes = std::move(e.bytes);
  } else {
    doc.bytes.reserve(bom.size() + e.bytes.size());
    doc.bytes.append(bom);
    doc.bytes.append(e.bytes);
  }
  return doc;
}

std::string lossy_decode_message(const std::string& path) {
  return "LOSSY_DECODE: " + path +
         " contains bytes that aren't valid in its encoding and are shown as \xEF\xBF\xBD. Saving would replace "
         "them for good. Nothing was written.";
}

std::string changed_on_disk_message(const std::string& path) {
  return "CHANGED_ON_DISK: " + path +
         " was changed on disk (by another program, or saved from another Zorvane window or tab) since it was "
         "opened or last saved. Nothing was written.";
}

std::string encoding_change_message(const EncodeError& e) {
  return "ENCODING_CHANGE: " + encode_error_message(e) +
         ". Saving as UTF-8 instead would keep every character. Nothing was written.";
}

std::string window_changed_message(const std::string& source) {
  return "Cannot save: " + source +
         " was changed on disk (by another program, or saved from another Zorvane window) since it was opened. "
         "Your edits are still in the editor; copy them somewhere safe, then reopen the file.";
}

Json write_save_file_result(const SaveFileResult& r) {
  Json j = Json::object();
  j["encoding"] = std::string(encoding_display_name(r.encoding));
  j["encodingId"] = std::string(encoding_id(r.encoding));
  j["hasBom"] = has_bom(r.encoding);
  j["lineEnding"] = std::string(line_ending_name(r.line_ending));
  j["sizeBytes"] = r.size_bytes;
  if (r.window) {
    Json w = Json::object();
    w["regionLines"] = r.window->region_lines;
    w["lineCount"] = r.window->line_count ? Json(*r.window->line_count) : Json(nullptr);
    w["indexComplete"] = r.window->index_complete;
    j["window"] = std::move(w);
  } else {
    j["window"] = nullptr;
  }
  j["baseline"] = r.baseline ? write_document_baseline(*r.baseline) : Json(nullptr);
  return j;
}

Result<SaveFileResult> save_document(const IndexEventSink& emit, DocumentRegistry& registry, const std::string& path,
                                     const std::string& content, const std::optional<SaveWindow>& window,
                                     const std::optional<SaveFormat>& format, const SaveOptions& options,
                                     const std::optional<DocumentBaseline>& expected) {
  if (window) return save_window(emit, registry, path, content, *window, format, expected);
  return save_whole_file(emit, registry, path, content, format, options, expected);
}

}  // namespace zv
