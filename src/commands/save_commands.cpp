/*
 * Decodes the save command's argument records and runs the save. Each record reader gives
 * read_record a shape and a callback; the callback gets a field's index in the shape's list and
 * stores the decoded value in a local struct, which is returned only if the whole read succeeded.
 * A field the callback is not called for keeps the struct's default.
 */
#include "commands/save_commands.hpp"

#include <array>
#include <string_view>

#include "util/json_read.hpp"

namespace zv {
namespace {

// A unit enum: the id itself, or {"id": null}.
template <class T, std::size_t N>
Result<T> read_unit_enum(const Json& v, std::string_view enum_name, const std::array<std::string_view, N>& ids,
                         const std::array<T, N>& values) {
  // ids[i] and values[i] belong together, so both arrays must list the variants in the same order;
  // the shared N only guarantees equal length.
  auto pick = [&](std::string_view id) -> Result<T> {
    for (std::size_t i = 0; i < N; ++i)
      if (ids[i] == id) return values[i];
    // The comma goes in front of every id but the first, so "X" as a line ending is reported as
    // unknown, expected one of LF, CRLF, CR, each in backticks.
    std::string expected;
    for (std::size_t i = 0; i < N; ++i) expected += (i ? ", `" : "`") + std::string(ids[i]) + "`";
    return make_error("unknown variant `" + std::string(id) + "`, expected one of " + expected);
  };
  if (v.is_string()) return pick(v.get_ref<const std::string&>());
  if (v.is_object()) {
    // The size test has to come first because the first entry is read next; an empty object is
    // refused here too.
    if (v.size() != 1) return make_error(invalid_value_reason(v, "map with a single key"));
    auto it = v.begin();
    // The key is checked before its value, so an unknown id is reported even if the value is wrong
    // as well. {"CRLF": null} gives CRLF, {"CRLF": 1} a type error.
    auto r = pick(it.key());
    if (!r) return r;
    if (!it.value().is_null()) return make_error(invalid_type_reason(it.value(), "unit variant"));
    return r;
  }
  return make_error(invalid_type_reason(v, enum_name));
}

Result<EncodingKind> read_encoding_kind(const Json& v) {
  static constexpr std::array<std::string_view, 7> ids = {"utf-8",          "utf-8-bom",      "utf-16le",
                                                          "utf-16be",       "utf-16le-nobom", "utf-16be-nobom",
                                                          "windows-1252"};
  static constexpr std::array<EncodingKind, 7> values = {
      EncodingKind::Utf8,         EncodingKind::Utf8Bom,      EncodingKind::Utf16Le,    EncodingKind::Utf16Be,
      EncodingKind::Utf16LeNoBom, EncodingKind::Utf16BeNoBom, EncodingKind::Windows1252};
  return read_unit_enum(v, "enum EncodingKind", ids, values);
}

Result<LineEnding> read_line_ending(const Json& v) {
  static constexpr std::array<std::string_view, 3> ids = {"LF", "CRLF", "CR"};
  static constexpr std::array<LineEnding, 3> values = {LineEnding::LF, LineEnding::CRLF, LineEnding::CR};
  return read_unit_enum(v, "enum LineEnding", ids, values);
}

Result<std::vector<std::string>> read_string_list(const Json& v) {
  if (!v.is_array()) return make_error(invalid_type_reason(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    // The first element that fails to read ends the whole list with its error.
    auto s = read_json_string(e);
    if (!s) return std::move(s).take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

// Turns a decoded value into the callback's result: on failure the error moves on and the target
// is left as it was, on success the value is moved into it.
template <class T>
Result<void> assign(Result<T> r, T& into) {
  if (!r) return std::move(r).take_error();
  into = std::move(*r);
  return {};
}

}  // namespace

Result<SaveWindow> read_save_window(const Json& v) {
  static constexpr std::array<std::string_view, 4> fields = {"startLine", "endLine", "expectedLines", "sourcePath"};
  static constexpr RecordShape shape{"struct SaveWindow", fields, 3, 3, 4};
  SaveWindow w;
  auto r = read_record(v, shape, [&](std::size_t f, const Json& value) -> Result<void> {
    // Indexes follow the order of the names in fields, so reordering that list means renumbering
    // the cases.
    switch (f) {
      case 0: return assign(read_json_u64(value), w.start_line);
      case 1: return assign(read_json_u64(value), w.end_line);
      case 2: return assign(read_string_list(value), w.expected_lines);
      default:
        // A null sourcePath means there is none, so it is cleared and not read as a string.
        if (value.is_null()) {
          w.source_path.reset();
          return {};
        }
        auto s = read_json_string(value);
        if (!s) return std::move(s).take_error();
        // A JSON string can carry a NUL through an escape, while a system call that takes a C
        // string would stop at it and could name another file.
        if (s->find('\0') != std::string::npos) return make_error(std::string(kNulInPathReason));
        w.source_path = std::move(*s);
        return {};
    }
  });
  if (!r) return std::move(r).take_error();
  return w;
}

Result<SaveFormat> read_save_format(const Json& v) {
  static constexpr std::array<std::string_view, 2> fields = {"encoding", "lineEnding"};
  static constexpr auto shape = RecordShape::exact("struct SaveFormat", fields);
  SaveFormat f;
  auto r = read_record(v, shape, [&](std::size_t i, const Json& value) -> Result<void> {
    if (i == 0) return assign(read_encoding_kind(value), f.encoding);
    return assign(read_line_ending(value), f.line_ending);
  });
  if (!r) return std::move(r).take_error();
  return f;
}

Result<SaveOptions> read_save_options(const Json& v) {
  static constexpr std::array<std::string_view, 3> fields = {"overwrite", "acceptLossy", "allowEncodingChange"};
  static constexpr RecordShape shape{"struct SaveOptions", fields, 0, 0, 3};
  SaveOptions o;
  auto r = read_record(v, shape, [&](std::size_t i, const Json& value) -> Result<void> {
    // Picks the target by field index, 2 being allowEncodingChange; the reference points into o,
    // so assign writes straight to the record.
    bool& slot = i == 0 ? o.overwrite : i == 1 ? o.accept_lossy : o.allow_encoding_change;
    return assign(read_json_bool(value), slot);
  });
  if (!r) return std::move(r).take_error();
  return o;
}

Result<DocumentBaseline> read_document_baseline(const Json& v) {
  static constexpr std::array<std::string_view, 2> fields = {"stamp", "lossy"};
  static constexpr auto shape = RecordShape::exact("struct DocumentBaseline", fields);
  DocumentBaseline b;
  auto r = read_record(v, shape, [&](std::size_t i, const Json& value) -> Result<void> {
    if (i == 0) return assign(read_json_string(value), b.stamp);
    return assign(read_json_bool(value), b.lossy);
  });
  if (!r) return std::move(r).take_error();
  return b;
}

Result<Json> save_file_command(AppHandle& app, DocumentRegistry& documents, const std::string& path,
                               const std::string& content, const std::optional<SaveWindow>& window,
                               const std::optional<SaveFormat>& format, const std::optional<SaveOptions>& options,
                               const std::optional<DocumentBaseline>& expected_baseline) {
  // The handle lives until exit, so restarted indexers may keep the pointer.
  AppHandle* handle = &app;
  IndexEventSink emit = [handle](const std::string& event, std::string payload) {
    handle->emit_all(event, std::move(payload));
  };
  // Absent options become a default SaveOptions; window, format and baseline are passed on as
  // optionals, so save_document can tell when they are absent.
  auto r = save_document(emit, documents, path, content, window, format, options.value_or(SaveOptions{}),
                         expected_baseline);
  if (!r) return std::move(r).take_error();
  return write_save_file_result(*r);
}

}  // namespace zv
