/*
 * Reads dialog options by starting from defaults and overwriting them member by member; the first
 * member that can't be read ends the work with its reason. The small readers share one pattern:
 * they leave the target alone for an absent or null value, and otherwise convert it or pass the
 * error on. A separate helper turns a filter's extension into a glob.
 */
#include "shell/dialog_options.hpp"

#include <cctype>

#include "util/json_read.hpp"

namespace zv::shell {
namespace {

// A member that is absent or null keeps the default.
const Json* present(const Json* v) { return v && !v->is_null() ? v : nullptr; }

Result<void> read_text(const Json* v, std::string& out) {
  if (!present(v)) return {};
  auto s = read_json_string(*v);
  if (!s) return std::move(s).take_error();
  out = std::move(*s);
  return {};
}

Result<void> read_flag(const Json* v, bool& out) {
  if (!present(v)) return {};
  auto b = read_json_bool(*v);
  if (!b) return std::move(b).take_error();
  out = *b;
  return {};
}

// A list whose every element read gives one entry.
template <class T, class Reader>
Result<void> read_list(const Json* v, Reader read, std::vector<T>& out) {
  if (!present(v)) return {};
  if (!v->is_array()) return make_error(invalid_type_reason(*v, "a sequence"));
  // A null element isn't skipped as a null member is: it goes to the reader, and read_filter
  // refuses it as not an object.
  for (const Json& e : *v) {
    auto item = read(e);
    if (!item) return std::move(item).take_error();
    out.push_back(std::move(*item));
  }
  return {};
}

// Both records are objects: their members have names, not places.
Result<RecordFields> read_object(const Json& v, std::string_view record,
                                 std::initializer_list<std::string_view> fields) {
  if (!v.is_object()) return make_error(invalid_type_reason(v, record));
  return RecordFields::read(v, record, fields);
}

Result<DialogFilter> read_filter(const Json& v) {
  auto fields = read_object(v, "struct DialogFilter", {"name", "extensions"});
  if (!fields) return std::move(fields).take_error();
  DialogFilter f;
  // Set before reading, because read_text leaves its target untouched when the name is absent.
  f.name = "Files";
  if (auto r = read_text(fields->get(0), f.name); !r) return std::move(r).take_error();
  if (auto r = read_list(fields->get(1), read_json_string, f.extensions); !r) return std::move(r).take_error();
  return f;
}

}  // namespace

Result<FileDialogOptions> read_file_dialog_options(const Json& v) {
  FileDialogOptions o;
  // Null options count as no options at all, so all defaults apply.
  if (v.is_null()) return o;
  auto fields = read_object(v, "struct DialogOptions", {"title", "defaultPath", "filters", "multiple", "directory"});
  if (!fields) return std::move(fields).take_error();
  // The indexes follow the order of the names given to read_object, from 0 for title to 4 for
  // directory. Change both together.
  if (auto r = read_text(fields->get(0), o.title); !r) return std::move(r).take_error();
  if (auto r = read_text(fields->get(1), o.default_path); !r) return std::move(r).take_error();
  if (auto r = read_list(fields->get(2), read_filter, o.filters); !r) return std::move(r).take_error();
  if (auto r = read_flag(fields->get(3), o.multiple); !r) return std::move(r).take_error();
  if (auto r = read_flag(fields->get(4), o.directory); !r) return std::move(r).take_error();
  return o;
}

// Letters become a two-case set and other characters stay: "7z" gives "*.7[zZ]". A glob character
// is put in brackets to stand for itself, so "*" gives "*.[*]" and not a match for every file.
std::string case_insensitive_glob(const std::string& ext) {
  std::string out = "*.";
  // Unsigned, because the character functions are undefined for negative values.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += static_cast<char>(c);
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zv::shell
