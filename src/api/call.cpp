/*
 * Parses a call's pending argument text into args, at most once for each text.
 */
#include "api/call.hpp"

#include <utility>

#include "util/error_excerpt.hpp"
#include "util/strict_json.hpp"

namespace zv {

Result<void> read_call_args(CommandCall& call) {
  if (!call.args_text) return {};
  // Moving the text out leaves args_text unset even on failure, and frees the text on return.
  ArgsText text = std::move(call.args_text);
  auto parsed = parse_strict_json(text.view());
  if (!parsed) return make_error("invalid args for command `" + error_excerpt(call.name) + "`: " + parsed.error());
  call.args = std::move(*parsed);
  return {};
}

}  // namespace zv
