#include "commands/default_app_commands.hpp"

#include "default_app.hpp"
#include "util/json_read.hpp"

namespace zv {

Result<std::vector<std::string>> read_type_ids(const Json& v) { return read_json_string_list(v); }

// Each call gets its own back end; nothing is shared between calls.
Result<Json> default_app_status_command() { return default_app_status_blocking(*make_default_app_backend()); }

Result<Json> make_default_app_command(const std::vector<std::string>& ids) {
  auto backend = make_default_app_backend();
  return make_default_app_blocking(ids, *backend);
}

}  // namespace zv
