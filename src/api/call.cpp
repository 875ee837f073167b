#include "api/call.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "util/error_excerpt.hpp"
#include "util/strict_json.hpp"

namespace zv {

ArgsText ArgsText::copy_of(std::string_view text) {
  auto* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\0';
  return ArgsText(p, &std::free);
}

Result<void> read_call_args(CommandCall& call) {
  if (!call.args_text) return {};
  ArgsText text = std::move(call.args_text);
  auto parsed = parse_strict_json(text.view());
  if (!parsed) return make_error("invalid args for command `" + error_excerpt(call.name) + "`: " + parsed.error());
  call.args = std::move(*parsed);
  return {};
}

}  // namespace zv
