#pragma once
// The zorvane: scheme. "localhost" serves the compiled-in page; "asset"
// serves local images (the path percent-encoded as one component), regular
// files only and only by image type.
#include <webkit2/webkit2.h>

namespace zv {
struct AppContext;
}

namespace zv::shell {

struct ShellCore;

void register_page_scheme(ShellCore& core, WebKitWebContext* web);
// Decompresses the page's first files (index.html and what it names) while
// the main loop is idle, ahead of the web process asking for them.
void warm_page_files(const AppContext& ctx);

}  // namespace zv::shell
