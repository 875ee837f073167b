/*
 * Adapts the document functions to commands: each calls one function, moves its error out on
 * failure and otherwise writes the JSON reply. Opening also needs the app, to send the indexer's
 * events to the windows.
 */
#include "commands/file_commands.hpp"

#include "fileio/document_open.hpp"
#include "fileio/read_document.hpp"

namespace zv {

Result<Json> open_file_command(AppHandle& app, DocumentRegistry& documents, const std::string& path,
                               const std::string& caller) {
  // The handle lives until exit, so the indexer thread may keep the pointer.
  AppHandle* handle = &app;
  // Captures the pointer by value, since the sink may be called after this function has returned
  // and its locals are gone.
  IndexEventSink emit = [handle](const std::string& event, std::string payload) {
    handle->emit_all(event, std::move(payload));
  };
  auto r = open_document(emit, documents, path, caller);
  if (!r) return std::move(r).take_error();
  return write_open_file_result(*r);
}

Result<Json> get_line_range_command(DocumentRegistry& documents, const std::string& path,
                                    std::uint64_t start_line, std::uint64_t end_line, const std::string& caller) {
  // Line numbers pass through as given; their base and bounds are for read_line_range to define.
  auto r = read_line_range(documents, path, start_line, end_line, caller);
  if (!r) return std::move(r).take_error();
  return write_line_range(*r);
}

Result<Json> release_document_command(DocumentRegistry& documents, const std::string& path,
                                      const std::string& caller) {
  auto r = release_document_entries(documents, path, caller);
  if (!r) return std::move(r).take_error();
  return Json(nullptr);
}

Result<Json> read_document_command(const std::string& path) {
  auto r = read_document(path, kFullLoadLimit);
  if (!r) return std::move(r).take_error();
  return write_read_document_result(*r);
}

}  // namespace zv
