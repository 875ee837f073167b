#pragma once
// Hands a path or a URI to the desktop: a folder is shown in the file manager,
// anything else opens with the desktop's default application for it. Returns
// once the desktop has taken the request; the error is in the system's words
// and is for the caller to word, never shown here.
#include <string>

#include "util/result.hpp"

namespace zv::shell {

Result<void> shell_open(const std::string& target);

}  // namespace zv::shell
