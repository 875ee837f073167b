#pragma once
// Reading typed values and records out of parsed JSON, with the reader's usual
// reasons: "invalid type: string \"3\", expected u64", "missing field `mode`",
// "duplicate field `path`", "invalid length 4, expected struct TabState with 5
// elements". The command bridge wraps these reasons into its argument errors;
// record readers (search options, save records, session records) build on them.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// How a value is named in a mismatch: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe_json_value(const Json& v);

std::string invalid_type_reason(const Json& v, std::string_view expected);
std::string invalid_value_reason(const Json& v, std::string_view expected);
std::string invalid_length_reason(std::size_t length, std::string_view expected);
std::string missing_field_reason(std::string_view field);
std::string duplicate_field_reason(std::string_view field);

// The argument errors of page calls (the command table's and the window
// shell's alike): "invalid args `{key}` for command `{command}`: {reason}",
// with "command {command} missing required key {key}" for an absent key and
// "command {command} expected a value for key {key} but the IPC call used a
// bytes payload" for a call whose body is raw bytes.
std::string arg_error_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
// The reason for a path argument or path field that holds a NUL byte.
inline constexpr std::string_view kNulInPathReason = "a path cannot contain a NUL character";

// The first member of an object under key; nullptr when v is no object or
// has no such member.
const Json* find_member(const Json& v, std::string_view key);

// Scalars. Integers must be JSON integers (1.0 is a float, not an integer).
Result<std::string> read_json_string(const Json& v);        // expected "a string"
Result<std::vector<std::string>> read_json_string_list(const Json& v);  // expected "a sequence" of strings
Result<bool> read_json_bool(const Json& v);                 // expected "a boolean"
Result<std::uint32_t> read_json_u32(const Json& v);         // expected "u32"
Result<std::uint64_t> read_json_u64(const Json& v);         // expected "u64"
Result<double> read_json_f64(const Json& v);                // expected "f64"; any JSON number

// How a record may be written: an object (listed members by name, each at
// most once, other members skipped) or an array of min..max values in field
// order. `name` is the name used in reasons, e.g. "struct SaveFormat".
struct RecordShape {
  std::string_view name;
  std::span<const std::string_view> fields;
  std::size_t required;      // the first `required` fields must be present
  std::size_t min_elements;  // accepted array lengths
  std::size_t max_elements;

  // Every field required, the array form holding exactly the fields.
  static constexpr RecordShape exact(std::string_view name, std::span<const std::string_view> fields) {
    return {name, fields, fields.size(), fields.size(), fields.size()};
  }
};

// Called once per field present, in the order the values are met, with the
// field's index; what it refuses ends the read.
using FieldVisitor = std::function<Result<void>(std::size_t field, const Json& value)>;

// The one record reader. Reasons, in order: the wrong kind of value; a field
// given twice or a visitor's refusal, as met (array form: a visitor's refusal,
// then a wrong length); then the first missing required field.
Result<void> read_record(const Json& v, const RecordShape& shape, const FieldVisitor& visit);

// The fields of a record held for reading later, checking only the record's
// form: each field's value or nullptr, the array form of exactly the fields.
class RecordFields {
 public:
  static Result<RecordFields> read(const Json& v, std::string_view record,
                                   std::initializer_list<std::string_view> fields);

  // The i-th field's value, nullptr when the object form leaves it out.
  const Json* get(std::size_t i) const { return values_[i]; }
  // The i-th field's value, or the missing-field reason.
  Result<const Json*> required(std::size_t i) const;

 private:
  std::vector<std::string_view> names_;
  std::vector<const Json*> values_;
};

}  // namespace zv
