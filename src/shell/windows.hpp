#pragma once
// Editor and export windows: each a GTK toplevel holding one web view on the
// page origin. The page decides on a close request while it listens for one;
// a page that is gone, or does not listen, is closed at once.
#include "shell/config.hpp"
#include "util/result.hpp"

namespace zv::shell {

struct ShellCore;
struct WindowRec;

Result<void> create_window(ShellCore& core, const WindowConfig& cfg);
void destroy_window(WindowRec& rec);
void request_window_close(WindowRec& rec);

}  // namespace zv::shell
