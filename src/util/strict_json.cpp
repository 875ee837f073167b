#include "util/strict_json.hpp"

#include <string>
#include <utility>
#include <vector>

#include "util/error_excerpt.hpp"

namespace zv {
namespace {

using Members = std::vector<std::pair<const std::string, Json>>;

// Builds the value from the reader's events. Object members are appended to
// the map's underlying vector so that a repeated key is kept, not merged.
class Builder {
 public:
  explicit Builder(std::size_t max_depth) : max_depth_(max_depth) {}

  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open_container(Json::object()); }

  bool key(string_t& k) {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open_container(Json::array()); }

  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.N] " prefix.
    if (!what.empty() && what.front() == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    // The token read so far can be a whole unterminated string of the input.
    constexpr std::string_view kLastRead = "last read: '";
    if (auto at = what.find(kLastRead); at != std::string::npos && what.back() == '\'') {
      std::size_t from = at + kLastRead.size();
      std::string token = error_excerpt(std::string_view(what).substr(from, what.size() - 1 - from));
      what.replace(from, what.size() - 1 - from, token);
    }
    error_ = std::move(what);
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool open_container(Json empty) {
    if (stack_.size() >= max_depth_) {
      error_ = "nesting deeper than " + std::to_string(max_depth_) + " levels";
      return false;
    }
    Json* slot = slot_for_next();
    *slot = std::move(empty);
    stack_.push_back(slot);
    return true;
  }
  // Where the next value goes: the root, the end of the open array, or a new
  // member of the open object under the key just read. The returned pointer
  // stays valid while that value is built: its container gets no sibling
  // before the value is complete.
  Json* slot_for_next() {
    if (stack_.empty()) return &root_;
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(Json());
      return &top.back();
    }
    auto& members = static_cast<Members&>(top.get_ref<Json::object_t&>());
    members.emplace_back(std::move(pending_key_), Json());
    return &members.back().second;
  }
  bool put(Json v) {
    *slot_for_next() = std::move(v);
    return true;
  }

  std::size_t max_depth_;
  Json root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_strict_json(std::string_view text, std::size_t max_depth) {
  Builder b(max_depth);
  bool ok = Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, true);
  if (!ok) return make_error(b.error().empty() ? std::string("invalid JSON") : b.error());
  return b.take();
}

}  // namespace zv
