/*
 * Turns the text of the compiled-in JSON into a list of file types. The text goes through the
 * strict parser, then the top-level object is searched for its "types" array, and each element is
 * read into one record. The first error stops the read and is passed up as a reason, so a caller
 * gets the full list or none of it. The two loaders parse afresh on each call and keep no state
 * between calls.
 */
#include "file_types.hpp"

#include <cstdio>
#include <cstdlib>

#include "util/json_read.hpp"
#include "util/strict_json.hpp"

namespace zv {

extern const unsigned char kFileTypesJson[];
extern const std::size_t kFileTypesJsonSize;

namespace {

// The order matters: a field's position here is its case number in read_file_type and its slot in
// seen, so a reordering must change the switch and the required list too.
constexpr std::string_view kTypeFields[] = {"id", "name", "default", "offerDefault", "ext", "mime", "uti"};

Result<FileType> read_file_type(const Json& v) {
  // Objects only: an entry written as an array is not a file type.
  if (!v.is_object()) return make_error(invalid_type_reason(v, "struct FileType"));
  FileType t;
  bool seen[std::size(kTypeFields)] = {};
  RecordShape shape{"struct FileType", kTypeFields, 0, 0, 0};
  auto r = read_record(v, shape, [&](std::size_t field, const Json& value) -> Result<void> {
    seen[field] = true;
    switch (field) {
      case 0: { auto s = read_json_string(value); if (!s) return std::move(s).take_error(); t.id = std::move(*s); break; }
      case 1: { auto s = read_json_string(value); if (!s) return std::move(s).take_error(); t.name = std::move(*s); break; }
      case 2: { auto b = read_json_bool(value); if (!b) return std::move(b).take_error(); t.is_default = *b; break; }
      case 3: { auto b = read_json_bool(value); if (!b) return std::move(b).take_error(); t.offer_default = *b; break; }
      case 4: { auto l = read_json_string_list(value); if (!l) return std::move(l).take_error(); t.ext = std::move(*l); break; }
      case 5: { auto l = read_json_string_list(value); if (!l) return std::move(l).take_error(); t.mime = std::move(*l); break; }
      case 6: { auto l = read_json_string_list(value); if (!l) return std::move(l).take_error(); t.uti = std::move(*l); break; }
    }
    return {};
  });
  if (!r) return make_error(r.error());
  // Positions 2 and 3, "default" and "offerDefault", are left out because they are optional: an
  // entry without them keeps false for both. An empty "ext" list passes, since only the key's
  // presence is tested.
  for (std::size_t f : {0u, 1u, 4u, 5u, 6u})
    if (!seen[f]) return make_error(missing_field_reason(kTypeFields[f]));
  // Keys the program does not read ("description", ...) must still appear once.
  for (auto it = v.begin(); it != v.end(); ++it)
    for (auto jt = std::next(it); jt != v.end(); ++jt)
      if (it.key() == jt.key()) return make_error(duplicate_field_reason(it.key()));
  return t;
}

}  // namespace

Result<std::vector<FileType>> read_file_types(std::string_view text) {
  auto doc = parse_strict_json(text, kMaxJsonDepth);
  if (!doc) return std::move(doc).take_error();
  if (!doc->is_object()) return make_error(invalid_type_reason(*doc, "struct FileTypes"));
  // Doubles as the marker that "types" was already met. It points into doc, so doc must outlive
  // the loop over the entries. Other top-level keys are skipped.
  const Json* types = nullptr;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    if (it.key() != "types") continue;
    if (types) return make_error(duplicate_field_reason("types"));
    types = &it.value();
  }
  if (!types) return make_error(missing_field_reason("types"));
  if (!types->is_array()) return make_error(invalid_type_reason(*types, "a sequence"));
  std::vector<FileType> out;
  for (const auto& e : *types) {
    auto t = read_file_type(e);
    // Each entry read so far added one element, so out.size() is the index of the failing one: if
    // the third entry is bad, the reason starts with "types[2]: ".
    if (!t) return make_error("types[" + std::to_string(out.size()) + "]: " + t.error());
    out.push_back(std::move(*t));
  }
  return out;
}

std::string_view compiled_file_types() {
  return {reinterpret_cast<const char*>(kFileTypesJson), kFileTypesJsonSize};
}

std::vector<FileType> load_all_file_types() {
  auto r = read_file_types(compiled_file_types());
  // A bad built-in list leaves nothing to fall back on, so the process ends here and callers need
  // no error path.
  if (!r) {
    std::fprintf(stderr, "file-types.json is valid (checked by tests)\n");
    std::abort();
  }
  return std::move(*r);
}

std::vector<FileType> load_offered_file_types() {
  std::vector<FileType> out;
  for (auto& t : load_all_file_types())
    if (t.offer_default) out.push_back(std::move(t));
  return out;
}

}  // namespace zv
