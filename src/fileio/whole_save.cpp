/*
 * Saves a page's whole text: check the baseline, encode, write a temporary file, then swap it in
 * under the registry lock and map it again for the keys that had it open. The file is written
 * before the lock is taken, so the stamp is checked at the start and again just before the
 * replacement. Indexers for entries put back start after the lock is released, on success and
 * failure alike.
 */
#include "fileio/whole_save.hpp"

#include "fileio/replace_file.hpp"
#include "fileio/save_registry.hpp"

namespace zv {

namespace {

// Plain UTF-8 with LF breaks is written straight from the page's text.
bool needs_no_encoding(std::string_view text, EncodingKind kind, LineEnding ending) {
  return kind == EncodingKind::Utf8 && ending == LineEnding::LF && text.find('\r') == std::string_view::npos;
}

}  // namespace

Result<SaveFileResult> save_whole_file(const IndexEventSink& emit, DocumentRegistry& registry,
                                       const std::string& path, const std::string& content,
                                       const std::optional<SaveFormat>& format, const SaveOptions& options,
                                       const std::optional<DocumentBaseline>& expected, const SaveHooks& hooks) {
  if (expected) {
    // overwrite skips the stamp comparison but not the lossy refusal, which needs accept_lossy.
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
      // kind changes too, so the reopened document and the result name the encoding really
      // written.
      kind = EncodingKind::Utf8;
      enc = encode_document_text(content, kind, ending);
    }
    bytes = enc.bytes;
  }

  // No old bytes and an empty range: the temporary file holds just the new bytes.
  auto written = write_save_temp_file(OldBytes{}, 0, 0, bytes, path, std::nullopt);
  if (!written) return std::move(written).take_error();
  SaveTempFile tmp = std::move(written.value());
  std::optional<DocumentBaseline> baseline;
  // Taken from the temporary file, so a later change to the target by another program doesn't slip
  // into the baseline.
  if (tmp.written) baseline = DocumentBaseline{stamp_of(*tmp.written), false};
  if (hooks.after_temp_written) hooks.after_temp_written();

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

}  // namespace zv
