/*
 * Decodes the menu commands' arguments, hands them to the menu functions with the shared state and
 * replies with the outcome.
 */
#include "commands/menu_commands.hpp"

#include "state.hpp"
#include "util/json_read.hpp"

namespace zv {

// Builds the map entry by entry and gives up at the first value of a wrong type, so no partial map
// is returned. An empty object gives an empty request.
Result<AcceleratorRequest> read_accelerator_request(const Json& v) {
  if (!v.is_object()) return make_error(invalid_type_reason(v, "a map"));
  AcceleratorRequest out;
  for (const auto& [id, text] : v.items()) {
    if (text.is_null()) {
      // A null keeps its id in the map without a text, which differs from leaving the id out.
      out[id] = std::nullopt;
    } else if (text.is_string()) {
      out[id] = text.get<std::string>();
    } else {
      return make_error(invalid_type_reason(text, "a string"));
    }
  }
  return out;
}

void run_sync_theme_menu(CommandContext& ctx) {
  ZV_ARG(theme, ctx.args.text("theme"));
  ctx.reply_empty(sync_theme_menu(ctx.ms.state, theme));
}

void run_sync_view_menu(CommandContext& ctx) {
  ZV_ARG(word_wrap, ctx.args.flag("wordWrap"));
  ZV_ARG(ruler, ctx.args.flag("ruler"));
  ZV_ARG(ruler_column, ctx.args.u32("rulerColumn"));
  ctx.reply_empty(sync_view_menu_items(ctx.ms.state, word_wrap, ruler, ruler_column));
}

void run_set_menu_accelerators(CommandContext& ctx) {
  ZV_ARG(accelerators, ctx.args.record("accelerators", read_accelerator_request));
  ctx.reply(set_menu_accelerators(ctx.ms.state, accelerators));
}

}  // namespace zv
