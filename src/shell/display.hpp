#pragma once
// GTK start-up. The program's arguments never reach GTK's option parser, so
// a file named like a GTK option still opens.
#include "util/result.hpp"

namespace zv::shell {

// Connects to the display; the error says why not.
Result<void> open_display();

}  // namespace zv::shell
