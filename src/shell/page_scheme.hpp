#pragma once
// The zorvane: scheme. "localhost" serves the compiled-in page; "asset"
// serves local images (the path percent-encoded as one component), regular
// files only and only by image type.
#include <webkit2/webkit2.h>

namespace zv::shell {

struct ShellCore;

void register_page_scheme(ShellCore& core, WebKitWebContext* web);

}  // namespace zv::shell
