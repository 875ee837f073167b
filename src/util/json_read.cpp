/*
 * Turns parsed JSON into typed values, or into an error text naming what was found and what was
 * expected. The scalar readers check the stored JSON kind first, and their refusals are worded
 * through describe_json_value. read_record walks either form of a record and hands each value to a
 * visitor with its field index. RecordFields::read runs it with a visitor that only stores
 * pointers, so callers can pick fields by index later and pass them to the scalar readers. Those
 * pointers lead into the parsed value, which must outlive them.
 */
#include "util/json_read.hpp"

#include <limits>

#include "util/error_excerpt.hpp"

namespace zv {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      // The text is cut before it is dumped, so the closing quote and the escapes are added to the
      // excerpt and stay intact.
      return "string " + to_json_text(Json(error_excerpt(v.get_ref<const std::string&>())));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "value";
}

std::string invalid_type_reason(const Json& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

// For a value of the right kind that is out of range; invalid_type_reason is for the wrong kind.
// For u64, -1 is an invalid value while 1.5 is an invalid type.
std::string invalid_value_reason(const Json& v, std::string_view expected) {
  return "invalid value: " + describe_json_value(v) + ", expected " + std::string(expected);
}

std::string invalid_length_reason(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field_reason(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string duplicate_field_reason(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

std::string arg_error_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return s;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command).append(" missing required key ").append(key);
  return s;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string s = "command ";
  s.append(command).append(" expected a value for key ").append(key).append(" but the IPC call used a bytes payload");
  return s;
}

// A linear scan, so a repeated key yields its earliest value. The pointer leads into v and is good
// only as long as v is alive and unchanged.
const Json* find_member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  for (const auto& [k, value] : v.items())
    if (k == key) return &value;
  return nullptr;
}

Result<std::string> read_json_string(const Json& v) {
  if (!v.is_string()) return make_error(invalid_type_reason(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_json_bool(const Json& v) {
  if (!v.is_boolean()) return make_error(invalid_type_reason(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint64_t> read_json_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    // A signed integer here is negative: non-negative ones parse as unsigned.
    if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return make_error(invalid_value_reason(v, "u64"));
  }
  return make_error(invalid_type_reason(v, "u64"));
}

Result<std::uint32_t> read_json_u32(const Json& v) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    // The stored kind decides which type is read, because a large unsigned number read as int64_t
    // could turn negative. 4294967295 fits; 4294967296 and -1 are both reported as invalid values.
    bool fits = v.is_number_unsigned()
                    ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                    : v.get<std::int64_t>() >= 0 &&
                          v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (!fits) return make_error(invalid_value_reason(v, "u32"));
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  return make_error(invalid_type_reason(v, "u32"));
}

// Integers are accepted too, so 3 reads as 3.0; beyond 2^53 an integer may be rounded to the
// nearest double.
Result<double> read_json_f64(const Json& v) {
  if (!v.is_number()) return make_error(invalid_type_reason(v, "f64"));
  return v.get<double>();
}

Result<void> read_record(const Json& v, const RecordShape& shape, const FieldVisitor& visit) {
  const std::size_t n_fields = shape.fields.size();
  if (v.is_array()) {
    const std::size_t n = v.size();
    // Values are visited before the length is judged, so a visitor's refusal wins over a wrong
    // length. Elements past max_elements are never visited, which keeps the index within the
    // fields as long as max_elements is no larger than their number.
    for (std::size_t i = 0; i < n && i < shape.max_elements; ++i) {
      auto r = visit(i, v[i]);
      if (!r) return r;
    }
    // The array form is governed by min_elements, not by `required`. Four values for a five-field
    // exact shape are all visited, and then the length 4 is refused.
    if (n < shape.min_elements || n > shape.max_elements) {
      return make_error(invalid_length_reason(
          n, std::string(shape.name) + " with " + std::to_string(n_fields) + " elements"));
    }
    return {};
  }
  if (!v.is_object()) return make_error(invalid_type_reason(v, shape.name));
  // items() walks every member, repeated keys included (see strict_json.hpp).
  std::vector<bool> seen(n_fields, false);
  for (const auto& [key, value] : v.items()) {
    std::size_t f = 0;
    while (f < n_fields && shape.fields[f] != key) ++f;
    // Unknown members are skipped before the duplicate check, so repeating one of them is no
    // error.
    if (f == n_fields) continue;
    if (seen[f]) return make_error(duplicate_field_reason(shape.fields[f]));
    // Marked before the visit, so a second value under the same key is refused above and never
    // reaches the visitor.
    seen[f] = true;
    auto r = visit(f, value);
    if (!r) return r;
  }
  // Required fields are the leading ones, so their order in the shape matters: the lowest missing
  // index is the one reported.
  for (std::size_t i = 0; i < shape.required && i < n_fields; ++i)
    if (!seen[i]) return make_error(missing_field_reason(shape.fields[i]));
  return {};
}

Result<RecordFields> RecordFields::read(const Json& v, std::string_view record,
                                        std::initializer_list<std::string_view> fields) {
  RecordFields out;
  out.names_.assign(fields.begin(), fields.end());
  out.values_.assign(fields.size(), nullptr);
  // `required` is 0 here, so an object may leave out any field; RecordFields::required reports the
  // absence when that field is asked for. The array form must still hold exactly fields.size()
  // values.
  const RecordShape shape{record, out.names_, 0, fields.size(), fields.size()};
  auto r = read_record(v, shape, [&](std::size_t i, const Json& value) -> Result<void> {
    // Only the address is kept. A field given as JSON null therefore has a non-null pointer,
    // unlike an absent field.
    out.values_[i] = &value;
    return {};
  });
  if (!r) return std::move(r).take_error();
  return out;
}

Result<const Json*> RecordFields::required(std::size_t i) const {
  if (values_[i] == nullptr) return make_error(missing_field_reason(names_[i]));
  return values_[i];
}

// An empty array gives an empty list. The first element that is not a string ends the read, and
// the reason describes that element without its position.
Result<std::vector<std::string>> read_json_string_list(const Json& v) {
  if (!v.is_array()) return make_error(invalid_type_reason(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto s = read_json_string(e);
    if (!s) return std::move(s).take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace zv
