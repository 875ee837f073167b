/*
 * Wraps the path lookups as JSON replies: resolving can fail with an error, while completion turns
 * the list it gets into an array.
 */
#include "commands/path_commands.hpp"

namespace zv {

Json path_completions_json(const std::vector<PathCompletion>& completions) {
  // Starts as an array so that no completions gives [] and not null.
  Json out = Json::array();
  for (const auto& c : completions) out.push_back(Json{{"name", c.name}, {"text", c.text}, {"isDir", c.is_dir}});
  return out;
}

Result<Json> resolve_open_path_work(std::string_view input) {
  auto resolved = resolve_open_path(input);
  if (!resolved) return std::move(resolved).take_error();
  return Json(std::move(resolved.value()));
}

Result<Json> complete_path_work(std::string_view input) { return path_completions_json(complete_path(input)); }

}  // namespace zv
