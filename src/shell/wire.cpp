/*
 * Tags replies and builds the label script by concatenation, trusting ok and err callers to pass
 * finished JSON, and turns Base64 text back into bytes.
 */
#include "shell/wire.hpp"

#include "util/json.hpp"

namespace zv::wire {

std::string ok(std::string_view j) { return "o" + std::string(j); }
std::string err(std::string_view j) { return "e" + std::string(j); }
std::string json_string(std::string_view text) { return to_json_text(Json(std::string(text))); }

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Padding is recognised in the last group alone. "QQ==" gives pad 2 and the single byte 0x41;
    // "QUI=" gives pad 1 and two bytes. A '=' elsewhere, as in "QQ=A" or "A===", reaches value(),
    // which returns -1, so the whole text is refused.
    int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(group & 0xff));
  }
  return out;
}

std::string label_script(std::string_view label) {
  return "window.__ZORVANE_WINDOW__ = Object.freeze({label: " + json_string(label) + "});";
}

}  // namespace zv::wire
