#pragma once
// The open-path box's commands: resolve_open_path and complete_path. Both are
// asynchronous and do all their file-system calls on the calling worker.
#include <string_view>
#include <vector>

#include "fileio/open_path.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace zv {

// [{"name", "text", "isDir"}, …]
Json path_completions_json(const std::vector<PathCompletion>& completions);

// The resolved path as a JSON string, or the message for the user.
Result<Json> resolve_open_path_work(std::string_view input);

// Never fails: an unknown home folder or an unlistable folder gives [].
Result<Json> complete_path_work(std::string_view input);

}  // namespace zv
