#pragma once
// The Files tab's commands: which app opens each offered type, and making
// this program the default for chosen ones.
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

Result<std::vector<std::string>> read_type_ids(const Json& v);

Result<Json> default_app_status_command();
Result<Json> make_default_app_command(const std::vector<std::string>& ids);

}  // namespace zv
