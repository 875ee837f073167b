#include "util/strict_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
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

// ---- The quick reader: a page argument can be a whole document as one string
// member, and the event-driven reader copies it a byte at a time. This one
// copies runs of plain bytes at once. It accepts only what the full reader
// accepts and builds the same value; on anything else (every error, a
// byte-order mark, a number that does not convert exactly) it gives up and the
// full reader decides, so refusals keep their texts.
class QuickReader {
 public:
  QuickReader(std::string_view text, std::size_t max_depth)
      : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  std::optional<Json> read() {
    skip_space();
    if (p_ == end_ || static_cast<unsigned char>(*p_) == 0xEF) return std::nullopt;  // empty, or a BOM
    if (!read_values()) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return std::move(root_);
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // Values one after the other, containers on an explicit stack: nesting as
  // deep as the text goes costs no call depth.
  bool read_values() {
    for (;;) {
      skip_space();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        if (stack_.size() >= max_depth_) return false;
        ++p_;
        Json* slot = slot_for_next();
        *slot = c == '{' ? Json::object() : Json::array();
        stack_.push_back(slot);
        skip_space();
        if (take(c == '{' ? '}' : ']')) {
          stack_.pop_back();
        } else {
          if (c == '{' && !read_key()) return false;
          continue;  // the first member's value
        }
      } else if (!read_scalar(c)) {
        return false;
      }
      // After a complete value: close what ends here, or go on to the next member.
      for (;;) {
        if (stack_.empty()) return true;
        skip_space();
        if (p_ == end_) return false;
        const bool in_object = stack_.back()->is_object();
        if (*p_ == ',') {
          ++p_;
          if (in_object) {
            skip_space();
            if (!read_key()) return false;
          }
          break;
        }
        if (*p_ != (in_object ? '}' : ']')) return false;
        ++p_;
        stack_.pop_back();
      }
    }
  }

  bool read_key() {
    if (!take('"') || !read_string(key_)) return false;
    skip_space();
    return take(':');
  }

  bool read_scalar(char c) {
    if (c == '"') {
      ++p_;
      std::string s;
      if (!read_string(s)) return false;
      *slot_for_next() = Json(std::move(s));
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return read_number();
    if (word("true")) return put(Json(true));
    if (word("false")) return put(Json(false));
    if (word("null")) return put(Json(nullptr));
    return false;
  }
  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  bool put(Json v) {
    *slot_for_next() = std::move(v);
    return true;
  }

  // As the full reader's numbers: an integer is unsigned when it has no sign,
  // signed with one, and a float when it does not fit; floats read exactly.
  bool read_number() {
    const char* start = p_;
    const bool negative = take('-');
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
      integer = false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
      integer = false;
    }
    if (integer) {
      if (negative) {
        Json::number_integer_t v = 0;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) return put(Json(v));
      } else {
        Json::number_unsigned_t v = 0;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) return put(Json(v));
      }
    }
    Json::number_float_t d = 0;
    auto r = std::from_chars(start, p_, d);
    if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d)) return false;  // overflow and underflow: the full reader's call
    return put(Json(d));
  }
  bool digits() {
    const char* from = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != from;
  }

  // Whether any of the 8 bytes ends or interrupts a plain run: a quote, a
  // backslash, a control character or a byte of a multi-byte character.
  static bool has_special(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    return ((w & highs) | below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) != 0;
  }
  static bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

  // After the opening quote; out gets the decoded text.
  bool read_string(std::string& out) {
    out.clear();
    for (;;) {
      const char* run = p_;
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        if (has_special(w)) break;
        p_ += 8;
      }
      while (p_ != end_ && plain(static_cast<unsigned char>(*p_))) ++p_;
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!read_escape(out)) return false;
      } else if (c < 0x20 || !read_utf8(out)) {
        return false;
      }
    }
  }

  bool read_escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    const char e = *p_++;
    switch (e) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t cp = 0;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
  }
  bool hex4(std::uint32_t& v) {
    if (end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char h = *p_++;
      int d;
      if (h >= '0' && h <= '9') d = h - '0';
      else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
      else return false;
      v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return true;
  }

  // One well-formed UTF-8 character (no overlong forms, no surrogates, nothing
  // past U+10FFFF), copied as it is.
  bool read_utf8(std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    const unsigned char b = s[0];
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b == 0xE0) n = 3, lo = 0xA0;
    else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) n = 3;
    else if (b == 0xED) n = 3, hi = 0x9F;
    else if (b == 0xF0) n = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) n = 4;
    else if (b == 0xF4) n = 4, hi = 0x8F;
    else return false;
    if (left < n || s[1] < lo || s[1] > hi) return false;
    for (std::size_t i = 2; i < n; ++i)
      if (s[i] < 0x80 || s[i] > 0xBF) return false;
    out.append(p_, n);
    p_ += n;
    return true;
  }

  // As the full reader's builder: members appended, repeated keys kept.
  Json* slot_for_next() {
    if (stack_.empty()) return &root_;
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(Json());
      return &top.back();
    }
    auto& members = static_cast<Members&>(top.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), Json());
    return &members.back().second;
  }

  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  Json root_;
  std::vector<Json*> stack_;
  std::string key_;
};

}  // namespace

namespace strict_json_detail {

std::optional<Json> quick_parse(std::string_view text, std::size_t max_depth) {
  return QuickReader(text, max_depth).read();
}

Result<Json> full_parse(std::string_view text, std::size_t max_depth) {
  Builder b(max_depth);
  bool ok = Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, true);
  if (!ok) return make_error(b.error().empty() ? std::string("invalid JSON") : b.error());
  return b.take();
}

}  // namespace strict_json_detail

Result<Json> parse_strict_json(std::string_view text, std::size_t max_depth) {
  if (auto quick = strict_json_detail::quick_parse(text, max_depth)) return std::move(*quick);
  return strict_json_detail::full_parse(text, max_depth);
}

}  // namespace zv
