#pragma once
// JSON helpers shared by every reply writer.
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>

namespace zv {

using Json = nlohmann::ordered_json;

// A 32-bit float as the shortest decimal that reads back as the same float.
// Stored as the double nearest to that decimal, which the writer prints with
// the same digits.
inline Json json_f32(float f) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return Json(std::stod(std::string(buf, r.ptr)));
}

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD rather than throwing.
inline std::string to_json_text(const Json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zv
