/*
 * Prepares the text of a save, words its refusals, turns its result into JSON and routes it to the
 * window or the whole-file path. Text first gets its line endings, while CR and LF are still
 * single bytes, then goes through encode_text unless the target is UTF-8, and gets its byte-order
 * mark last. An encoding failure comes back in the error field of the returned document.
 */
#include "fileio/save.hpp"

#include "fileio/whole_save.hpp"
#include "fileio/window_save.hpp"

namespace zv {

namespace {

std::string_view bom_bytes(EncodingKind kind) {
  switch (kind) {
    case EncodingKind::Utf8Bom: return "\xEF\xBB\xBF";
    case EncodingKind::Utf16Le: return "\xFF\xFE";
    case EncodingKind::Utf16Be: return "\xFE\xFF";
    // The empty view makes encode_document_text write no mark and move the bytes instead of
    // copying them.
    default: return {};
  }
}

// Every CRLF and lone CR becomes one LF, then every LF the requested ending:
// one pass, one copy.
std::string with_line_ending(std::string_view text, LineEnding ending) {
  // Without a CR there is nothing to fold, so LF text is copied whole; the other two endings need
  // the loop even then.
  if (ending == LineEnding::LF && text.find('\r') == std::string_view::npos) return std::string(text);
  std::string out;
  // Spare room for added CRs, one per 16 bytes: 1,600 bytes of text reserve 1,716. Shorter lines
  // only cost a regrow.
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
    // Skips the LF of a CRLF so that the pair counts as one break: with CRLF requested,
    // "a\r\nb\rc" becomes "a\r\nb\r\nc".
    if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
    run = i + 1;
  }
  out.append(p + run, n - run);
  return out;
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
  // On failure bytes stays empty, so a caller has to look at error before it writes anything.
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

// Unlike the three messages above, this one has no leading code such as CHANGED_ON_DISK, so code
// that matches on those prefixes will not recognise it.
std::string window_changed_message(const std::string& source) {
  return "Cannot save: " + source +
         " was changed on disk (by another program, or saved from another Zorvane window) since it was opened. "
         "Your edits are still in the editor; copy them somewhere safe, then reopen the file.";
}

// Absent parts are written as null, not left out: a whole-file save has a null window, an unknown
// line count a null lineCount.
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
                                     const std::optional<DocumentBaseline>& expected, const SaveHooks& hooks) {
  // options goes to the whole-file save only, so overwrite, accept_lossy and allow_encoding_change
  // have no effect with a window.
  if (window) return save_window(emit, registry, path, content, *window, format, expected, hooks);
  return save_whole_file(emit, registry, path, content, format, options, expected, hooks);
}

}  // namespace zv
